#!/bin/sh
# Builds and runs every fuzz target in turn, each for the given number of
# seconds (default 60), one process at a time. New inputs go to a working
# corpus in the build folder; the seeds in fuzz/corpus/<target> stay as they
# are. A crash leaves its input in the build folder and ends the script with
# a failure. ZEMLO_FUZZ_SEED fixes libFuzzer's random seed (default: a new
# one each run). Usage: fuzz/run.sh [seconds] [target ...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${ZEMLO_FUZZ_BUILD:-$here/../build-fuzz}
export ZEMLO_FUZZ_BUILD="$build"
seconds=${1:-60}
[ $# -gt 0 ] && shift
"$here/build.sh"

targets="$*"
[ -n "$targets" ] || targets="bib_parse bib_text shelf_parse zip_read inflate pdfmeta pdfxref config_load csljson ris fulltext_query kept_path merge3 merge_job"

# A PDF of nested dictionaries or a long BibTeX line wants room; the others
# are small formats.
maxlen() {
    case "$1" in
        pdfmeta|pdfxref|bib_parse|zip_read|csljson|ris|merge_job) echo 262144 ;;
        *) echo 65536 ;;
    esac
}

status=0
for t in $targets; do
    work="$build/corpus/$t"
    mkdir -p "$work" "$build/crashes/$t"
    echo "== fuzz_$t for ${seconds}s"
    if ! ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} "$build/fuzz_$t" "$work" "$here/corpus/$t" \
        -max_total_time="$seconds" -max_len="$(maxlen "$t")" -timeout=20 -rss_limit_mb=2048 \
        -seed="${ZEMLO_FUZZ_SEED:-0}" \
        -print_final_stats=1 -artifact_prefix="$build/crashes/$t/" 2>"$build/fuzz_$t.log"; then
        echo "fuzz_$t FAILED; see $build/fuzz_$t.log and $build/crashes/$t/"
        status=1
    fi
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$build/fuzz_$t.log" || true
done
exit $status

// Long work in the window (printing a large list, ...) runs on the one
// thread and reports now and then through a Progress. Once the work has
// lasted `App::progressAfterMs`, every report may show the status line with
// what is being done and how far it is, redraw the window and take its
// events, so the window keeps answering; Escape asks cancellable work to
// stop. Other input given meanwhile is dropped rather than acted on after
// the work, and a quit request is put back for the main loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zemlo {

class App;

class Progress {
public:
    // `what` names the work on the status line ("printing").
    Progress(App& app, std::string what, bool cancellable);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` of `total` parts are finished. False once the work should stop.
    bool step(std::size_t done, std::size_t total);
    // step() as a callback for the work's options.
    std::function<bool(std::size_t, std::size_t)> steps() {
        return [this](std::size_t done, std::size_t total) { return step(done, total); };
    }
    bool cancelled() const { return cancelled_; }
    // Whether the status line has shown this work.
    bool shown() const { return shown_; }

    // The status text for `done` of `total`.
    static std::string text(const std::string& what, std::size_t done, std::size_t total,
                            bool cancellable);

private:
    void takeEvents();

    App& app_;
    std::string what_;
    bool cancellable_;
    uint64_t start_;
    uint64_t lastFrame_ = 0;
    bool shown_ = false;
    bool cancelled_ = false;
    bool quitAsked_ = false;
};

}  // namespace zemlo

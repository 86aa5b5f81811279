// Input handling: window events become changes of the state or calls of
// actions; it never draws.
#pragma once

#include <string_view>

#include <SDL.h>

#include "app/app.h"

namespace zemlo {

// The only entry of input handling: turns one window event into changes
// of the state or calls of actions.
void handle(App& app, const SDL_Event& event);
// The parts of handle, one per kind of event; positions in render pixels.
void keyPressed(App& app, const SDL_Keysym& key);
void textTyped(App& app, std::string_view text);
// Alt released with nothing pressed since it went down: opens the first
// menu, or closes the open one.
void altReleased(App& app);
void pointerMoved(App& app, float x, float y);
void buttonPressed(App& app, float x, float y, bool toggleMark, int clicks);
void wheelTurned(App& app, float y);
void displayScaleChanged(App& app);

}  // namespace zemlo

#pragma once
// What the input keeps for one session: the mouse as last sent, the modifier keys the server was
// told of, and whether F8 waits for its action key.

#include "input/modifier_keys.h"
#include "input/mouse.h"
#include "input/viewer_actions.h"

namespace input {

struct input_state {
    mouse_state_t mouse;
    modifier_state_t modifiers;
    viewer_key_state viewer_keys;
};

}  // namespace input

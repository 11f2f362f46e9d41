#pragma once
// Where the VNC password comes from: a password file named on the command line (read before
// connecting) or the "Password: " prompt. It is never printed, and wiped once answered.

#include <string>

#include "common/secret_bytes.h"

namespace client {

struct program_state;
struct session;

// Reads the VNC password file at `path` (as TigerVNC's vncpasswd and x11vnc -storepasswd write
// them). A file that cannot be read, or that has another size than a password file, prints one line
// naming the file and ends the program (status 1).
void load_password_file(program_state& program, const std::string& path);

// The password to answer a challenge with, as the bytes the key is made of (the typed text in
// UTF-8): the one from the file, else asked for at the prompt, each character shown as '*'.
// Escape, Alt+F10 and Ctrl+C at the prompt leave the start-up as in its other waits.
secret_bytes take_password(program_state& program, session& session);

// Keeps the password that was just answered with for a reconnect that may follow at once (a
// server that drops colour-mapped pixels is asked again in true colour without asking the user);
// forget_password wipes it as soon as the session is under way.
void hold_password_for_reconnect(program_state& program, secret_bytes&& password);

// Wipes a password held from the file or for a reconnect.
void forget_password(program_state& program);

}  // namespace client

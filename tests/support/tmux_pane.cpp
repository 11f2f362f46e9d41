/*
 * Runs a private tmux server through short-lived tmux commands, each a child process whose exit
 * status and standard output are the whole answer. The constructor picks a socket name, and later
 * commands pass it with -L, which is what ties them to this server; pane commands target its fixed
 * session "test". After the constructor, failures come back as nothing, false or an empty string,
 * without the error text. Looking for a program in the pane takes only the shell's pid from tmux
 * and the rest from /proc.
 */
#include "support/tmux_pane.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/program_process.h"

namespace test_support {

namespace {

// A tmux command answers at once; one that takes longer than this is stuck.
constexpr std::chrono::seconds tmux_command_timeout{10};

// Runs `arguments` without the caller's TMUX variable (a tmux inside a tmux refuses some commands):
// standard output, or nothing when the command fails. Standard error goes into `why`.
std::optional<std::string> run(std::vector<std::string> arguments, std::string* why = nullptr) {
  // Since env is what gets started, a missing tmux shows up as env's failing exit status, not as a
  // process that did not start.
  arguments.insert(arguments.begin(), {"env", "-u", "TMUX"});
  ProgramProcess process(std::move(arguments));
  if (!process.started()) {
    if (why != nullptr) *why = process.error();
    return std::nullopt;
  }
  process.close_input();
  const std::optional<int> status = process.wait_for_exit(tmux_command_timeout);
  if (why != nullptr) *why = process.errors();
  // No status at all (still running at the timeout) also compares unequal to 0, so a stuck command
  // counts as failed.
  if (status != 0) return std::nullopt;
  return process.output();
}

struct ProcessEntry {
  pid_t parent = 0;
  std::string name;
};

// Every process: its parent and its name, from /proc/<pid>/stat ("pid (name) state ppid ...").
std::map<pid_t, ProcessEntry> process_table() {
  std::map<pid_t, ProcessEntry> table;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return table;
  while (const dirent* entry = ::readdir(proc)) {
    // Entries such as "self" or ".." give 0 here and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    // A process may end between the directory read and this one; it is left out.
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');  // a name may hold parentheses itself
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    // For "42 (a) b) S 7" the last parenthesis is at 8, so the name is "a) b" and the rest gives
    // state S and parent 7.
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    long parent = 0;
    rest >> state >> parent;
    table[pid] = {static_cast<pid_t>(parent), line.substr(open + 1, close - open - 1)};
  }
  ::closedir(proc);
  return table;
}

}  // namespace

bool tmux_available() { return run({"tmux", "-V"}).has_value(); }

TmuxPane::TmuxPane(const std::string& shell_command, int columns, int rows) {
  static std::atomic<int> count{0};
  // The pid keeps test processes apart and the counter the panes within one: process 812 uses
  // tavrel-test-812-0, then tavrel-test-812-1.
  socket_ = "tavrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
  // -u: the pane's text is UTF-8 whatever the test's locale says.
  const std::optional<std::string> started =
      run({"tmux", "-u", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "test", "-x",
           std::to_string(columns), "-y", std::to_string(rows), shell_command},
          &error_);
  started_ = started.has_value();
  if (!started_ && error_.empty()) error_ = "tmux new-session failed";
}

TmuxPane::~TmuxPane() {
  if (started_) run({"tmux", "-L", socket_, "kill-server"});
}

std::optional<std::string> TmuxPane::tmux(std::vector<std::string> arguments) const {
  // -L is an option of tmux itself, so it has to stand before the command's name.
  arguments.insert(arguments.begin(), {"tmux", "-u", "-L", socket_});
  return run(std::move(arguments));
}

bool TmuxPane::send_keys(const std::vector<std::string>& keys) const {
  std::vector<std::string> arguments = {"send-keys", "-t", "test"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return tmux(std::move(arguments)).has_value();
}

bool TmuxPane::type_text(std::string_view text) const {
  // With -l the text "Enter" is typed as five letters instead of pressing the key.
  return tmux({"send-keys", "-t", "test", "-l", std::string(text)}).has_value();
}

std::string TmuxPane::capture(bool colours, bool history) const {
  std::vector<std::string> arguments = {"capture-pane", "-p", "-t", "test"};
  if (colours) {
    arguments.push_back("-e");
    arguments.push_back("-N");
  }
  if (history) {
    arguments.push_back("-S");
    arguments.push_back("-");
  }
  return tmux(std::move(arguments)).value_or(std::string());
}

// Compares whole rows of the visible screen, without history. `line` must have no trailing blanks
// itself, since the rows have lost theirs.
bool TmuxPane::shows_line(const std::string& line) const {
  std::istringstream rows(capture());
  for (std::string row; std::getline(rows, row);) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (row == line) return true;
  }
  return false;
}

std::string TmuxPane::display(const std::string& format) const {
  std::string answer = tmux({"display-message", "-p", "-t", "test", format}).value_or(std::string());
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

std::optional<pid_t> TmuxPane::find_descendant(const std::string& name) const {
  const pid_t shell = static_cast<pid_t>(std::atoi(display("#{pane_pid}").c_str()));
  // A failed display gives an empty string, which atoi turns into 0.
  if (shell <= 0) return std::nullopt;
  const std::map<pid_t, ProcessEntry> table = process_table();
  // The map is ordered by pid, so the match with the lowest pid wins. The kernel cuts these names
  // to 15 characters, so a longer `name` finds nothing.
  for (const auto& [pid, entry] : table) {
    if (entry.name != name) continue;
    // Up the parents to the shell, or to the top.
    for (pid_t up = entry.parent; up > 1;) {
      if (up == shell) return pid;
      const auto parent = table.find(up);
      // A parent missing from the table ended while /proc was being read; the chain cannot be
      // followed further.
      if (parent == table.end()) break;
      up = parent->second.parent;
    }
  }
  return std::nullopt;
}

}  // namespace test_support

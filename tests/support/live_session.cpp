/*
 * Runs the client on its own thread and lets a test drive it through state shared under mutex_. A
 * caller queues keys, a pointer state or a waiting check, then writes a byte to the wake pipe;
 * Remote::take_events picks all of it up on the client's thread and signals changed_ when a check
 * has held. run() publishes the exit status last, and from then on the calls that look at the
 * machine do so directly on the caller's thread.
 */
#include "support/live_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <span>
#include <exception>
#include <utility>

#include "client/program.h"
#include "client/program_state.h"
#include "client/session.h"
#include "input/mouse.h"
#include "pc/drivers/mouse_driver.h"
#include "pc/drivers/tcp_driver.h"
#include "platform/machine_binding.h"
#include "rfb/receive_buffer.h"
#include "transport/transport.h"

namespace test_support {

namespace {

// A check a waiting test wants tried on the machine.
struct Waiter {
    std::function<bool(pc::Machine&)> check;
    // Set once under the session's mutex; the check is not tried again afterwards.
    bool done = false;
};

// The status a run gets when the session ends it from outside, as a closed window ends it.
constexpr int ended_from_outside = exit_signal_base + SIGTERM;

// The characters of a row, trailing blanks cut.
std::string row_text(std::span<const pc::Cell> cells) {
    std::string line;
    for (const pc::Cell& cell : cells) line += static_cast<char>(cell.character);
    // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
    // is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

}  // namespace

std::vector<std::string> text_rows_of(const pc::Machine& machine) {
    std::vector<std::string> rows;
    const pc::TextScreen& screen = machine.text();
    const std::span<const pc::Cell> cells = screen.cells();
    for (int row = 0; row < screen.rows(); ++row) {
        // The cells lie row after row, so row 2 starts at cell 2 * columns.
        const size_t start = static_cast<size_t>(row) * pc::TextScreen::columns;
        rows.push_back(row_text(cells.subspan(start, pc::TextScreen::columns)));
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

// The frontend through which the test reaches the machine: called on the client's thread, it
// hands over keys and pointer moves and tries the checks of waiting tests.
class LiveSession::Remote final : public pc::Frontend {
public:
    explicit Remote(LiveSession& session) : session_(session) {}

    void take_events(pc::Machine& machine) override {
        char drained[64];
        // The pipe is drained before the shared state is read. Callers change the state first and
        // write their byte second, so a byte that arrives after the drain stays in the pipe and
        // brings another call. The read end is non-blocking, so an empty pipe ends the loop.
        while (::read(session_.wake_[0], drained, sizeof drained) > 0) {
        }
        std::lock_guard lock(session_.mutex_);
        if (session_.ending_) machine.request_end(ended_from_outside);
        // Keys that find the keyboard buffer full stay queued, in order, for a later call.
        while (!session_.keys_.empty() && !machine.keyboard().full()) {
            machine.keyboard().push(session_.keys_.front());
            session_.keys_.pop_front();
        }
        if (session_.pointer_) {
            machine.pointer() = *session_.pointer_;
            session_.pointer_.reset();
        }
        bool any_done = false;
        for (Waiter* waiter : waiters) {
            // The check runs with the session's mutex held, so it must not call a LiveSession
            // method that takes that mutex, such as type() or ended(): it would deadlock.
            if (!waiter->done && waiter->check(machine)) waiter->done = any_done = true;
        }
        if (any_done) session_.changed_.notify_all();
    }
    void present(const pc::Machine&) override {}
    int event_fd() const override { return session_.wake_[0]; }
    bool has_pointing_device() const override { return true; }

    std::vector<Waiter*> waiters;  // guarded by the session's mutex

private:
    LiveSession& session_;
};

LiveSession::LiveSession() : LiveSession(client::options{}) {}

LiveSession::LiveSession(client::options command_line)
    : command_line_(std::move(command_line)),
      machine_(std::make_unique<pc::Machine>()),
      remote_(std::make_unique<Remote>(*this)) {
    // Without a pipe no thread is started; the status of -1 makes the session count as ended, so
    // waits return at once.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        failure_ = "pipe2 failed";
        exit_status_ = -1;
        return;
    }
    machine_->text().on_scroll = [this](std::span<const pc::Cell> row) {
        std::lock_guard lock(scrolled_mutex_);
        scrolled_rows_.push_back(row_text(row));
    };
    machine_->attach_frontend(remote_.get());
    platform::bind_machine(machine_.get());
    // Started last, because run() uses the pipe, the frontend and the binding set up above.
    client_ = std::thread([this] { run(); });
}

LiveSession::~LiveSession() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_client();
    // The join must come before the lines below: until it returns, the client's thread may still
    // use the hook, the binding, the frontend and the pipe.
    if (client_.joinable()) client_.join();
    machine_->text().on_scroll = nullptr;
    platform::bind_machine(nullptr);
    machine_->attach_frontend(nullptr);
    for (int fd : wake_) {
        if (fd >= 0) ::close(fd);
    }
}

void LiveSession::run() {
    // The drivers live on the client's thread, as they would in the program: the TCP driver's
    // sockets close when it goes, at the end of the run.
    std::optional<int> status;
    std::string failure;
    {
        // The inner scope destroys the driver before the exit status is published, so a test that
        // sees the end also finds the driver gone.
        pc::TcpDriver tcp_driver(*machine_);
        tcp_driver.install();
        pc::install_mouse_driver(*machine_);
        try {
            client::run_program(command_line_, [this](const client::session* now) { live_ = now; });
        } catch (const end_of_run& end) {
            // The ordinary end of a run arrives as this exception, carrying the exit status.
            status = end.exit_status;
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "an unknown exception";
        }
    }
    std::lock_guard lock(mutex_);
    // -1 stands for a run that ended without a status: by another exception, or by run_program
    // simply returning, in which case failure_ stays empty.
    exit_status_ = status.value_or(-1);
    failure_ = failure;
    changed_.notify_all();
}

void LiveSession::wake_client() {
    const char byte = 1;
    (void)!::write(wake_[1], &byte, 1);
}

void LiveSession::type(std::string_view text) {
    {
        std::lock_guard lock(mutex_);
        // The cast keeps bytes above 127 positive: where char is signed, byte 0xE9 would otherwise
        // be -23 instead of 233.
        for (const char c : text) keys_.push_back(pc::KeyCode::of_character(static_cast<uint8_t>(c)));
    }
    wake_client();
}

void LiveSession::press(pc::KeyCode key) {
    {
        std::lock_guard lock(mutex_);
        keys_.push_back(key);
    }
    wake_client();
}

void LiveSession::point(double x, double y, std::uint8_t buttons) {
    {
        std::lock_guard lock(mutex_);
        // Replaces a state not yet taken, so of several quick calls the client may see only the
        // last.
        pointer_ = pc::PointerState{x, y, buttons};
    }
    wake_client();
}

bool LiveSession::wait_until(const Check& check, std::chrono::milliseconds timeout) {
    Waiter waiter{[&](pc::Machine& machine) { return check(machine); }};
    std::unique_lock lock(mutex_);
    // run() has finished with the machine once the status is set, so the check can be tried here
    // on the caller's thread.
    if (exit_status_) return check(*machine_);
    remote_->waiters.push_back(&waiter);
    lock.unlock();
    wake_client();
    lock.lock();
    // The predicate is tested before sleeping, so a check that held before the lock was retaken is
    // not missed.
    changed_.wait_for(lock, timeout, [&] { return waiter.done || exit_status_.has_value(); });
    // The waiter lives on this stack frame, so its pointer has to leave the list, under the lock,
    // before the function returns.
    std::erase(remote_->waiters, &waiter);
    return waiter.done;
}

bool LiveSession::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
    return wait_until(
        [&](const pc::Machine& machine) {
            for (const std::string& row : text_rows_of(machine)) {
                if (row.find(text) != std::string::npos) return true;
            }
            return false;
        },
        timeout);
}

bool LiveSession::inspect(const std::function<void(const pc::Machine&)>& look) {
    {
        std::lock_guard lock(mutex_);
        if (exit_status_) {
            look(*machine_);
            return false;
        }
    }
    const bool looked = wait_until(
        [&](const pc::Machine& machine) {
            look(machine);
            // Holding at the first try makes `look` run just once.
            return true;
        },
        std::chrono::seconds(20));
    if (!looked) {
        std::lock_guard lock(mutex_);
        // The run ended before the frontend tried the check, so `look` runs here instead. If the
        // wait timed out with the run still going, `look` is not run at all, and text_rows() then
        // returns an empty list.
        if (exit_status_) look(*machine_);
    }
    return looked;
}

std::vector<std::string> LiveSession::text_rows() {
    std::vector<std::string> rows;
    inspect([&](const pc::Machine& machine) { rows = text_rows_of(machine); });
    return rows;
}

std::vector<std::string> LiveSession::transcript() {
    std::vector<std::string> rows;
    // Both parts are copied within one look, between two steps of the client, so no row can scroll
    // away in between and be lost or appear twice.
    inspect([&](const pc::Machine& machine) {
        {
            std::lock_guard lock(scrolled_mutex_);
            rows = scrolled_rows_;
        }
        const std::vector<std::string> shown = text_rows_of(machine);
        rows.insert(rows.end(), shown.begin(), shown.end());
    });
    return rows;
}

std::optional<int> LiveSession::wait_for_end(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns at once when the run has already ended; after a timeout the status returned is still
    // empty.
    changed_.wait_for(lock, timeout, [&] { return exit_status_.has_value(); });
    return exit_status_;
}

bool LiveSession::ended() const {
    std::lock_guard lock(mutex_);
    return exit_status_.has_value();
}

std::string LiveSession::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace test_support

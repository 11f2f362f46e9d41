// The built program in a window against qemu's VNC server, which turns keysyms into PC scan codes
// by its own keymap and so types a shifted symbol only when Shift is pressed with it. The guest
// is a boot sector of ours that reads each key through the BIOS (int 16h) and writes its
// character to the serial port, which qemu writes to a file: what the guest's BIOS made of the
// scan codes is read back as text.

#include "e2e/window_session.h"

#ifdef TAVREL_WINDOW_END_TO_END

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;

// The guest: read a key (int 16h, AH = 0), write AL to COM1 (port 3F8h), again. 512 bytes with
// the boot signature.
//   mov ah, 0       B4 00
//   int 16h         CD 16
//   mov dx, 3F8h    BA F8 03
//   out dx, al      EE
//   jmp short -10   EB F6
std::string echo_boot_sector() {
    std::string sector(512, '\0');
    const unsigned char code[] = {0xB4, 0x00, 0xCD, 0x16, 0xBA, 0xF8, 0x03, 0xEE, 0xEB, 0xF6};
    sector.replace(0, sizeof code, reinterpret_cast<const char*>(code), sizeof code);
    sector[510] = '\x55';
    sector[511] = '\xAA';
    return sector;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class WindowAgainstQemu : public test_support::WindowSession {
protected:
    void SetUp() override {
        WindowSession::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        if (!test_support::on_search_path("qemu-system-x86_64")) {
            const char* why = "qemu-system-x86_64 is not installed (Debian package qemu-system-x86)";
            if (test_support::running_in_ci()) FAIL() << why << " (a skip is a failure under CI=true)";
            GTEST_SKIP() << why;
        }
        char pattern[] = "/tmp/tavrel-qemu-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
        std::ofstream(directory_ / "boot.img", std::ios::binary) << echo_boot_sector();
        // A VNC display number is a port less 5900; a port found free may be taken before qemu
        // binds it, so a few tries.
        for (int attempt = 0; attempt < 4 && !qemu_; ++attempt) {
            const std::uint16_t port = test_support::free_loopback_port();
            if (port <= 5900) continue;
            auto qemu = std::make_unique<test_support::ChildProcess>(std::vector<std::string>{
                "qemu-system-x86_64", "-nodefaults", "-machine", "pc", "-vga", "std", "-display", "none",
                "-vnc", "127.0.0.1:" + std::to_string(port - 5900), "-drive",
                "file=" + (directory_ / "boot.img").string() + ",format=raw,if=ide", "-serial",
                "file:" + serial_path().string(), "-no-reboot"});
            ASSERT_TRUE(qemu->started()) << qemu->error();
            std::this_thread::sleep_for(500ms);
            if (qemu->wait_for_exit(0ms)) continue;  // the port was taken
            qemu_ = std::move(qemu);
            port_ = port;
        }
        ASSERT_TRUE(qemu_) << "qemu would not start";
    }

    void TearDown() override {
        program_.reset();
        qemu_.reset();
        if (!directory_.empty()) std::filesystem::remove_all(directory_);
        WindowSession::TearDown();
    }

    std::filesystem::path serial_path() const { return directory_ / "serial.txt"; }
    std::string echoed() const { return read_file(serial_path()); }

    // Waits until the guest has echoed `text` at the end of what it wrote.
    bool wait_for_echo(const std::string& text, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string got = echoed();
            if (got.size() >= text.size() && got.compare(got.size() - text.size(), text.size(), text) == 0) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::filesystem::path directory_;
    std::unique_ptr<test_support::ChildProcess> qemu_;
    std::uint16_t port_ = 0;
};

TEST_F(WindowAgainstQemu, ShiftedSymbolsReachTheGuestAsTyped) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(connect_to_menu(port_));
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "1"}));
    // Once a key comes back from the guest the main loop runs and the guest reads keys.
    bool running = false;
    for (int attempt = 0; attempt < 20 && !running; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(xdotool({"type", "a"}));
        running = wait_for_echo("a", 1s);
    }
    ASSERT_TRUE(running) << "the guest never echoed a key: " << echoed() << problem_report();

    const std::string typed = "~!@#$%^&*()_+{}|:\"<>?AZ`1234567890-=[]\\;',./az";
    const size_t before = echoed().size();
    ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--delay", "40", typed}));
    EXPECT_TRUE(wait_for_echo(typed, 20s)) << "the guest read: " << echoed().substr(before) << problem_report();
    EXPECT_EQ(echoed().substr(before), typed);
}

}  // namespace

#endif

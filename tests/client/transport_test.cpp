// The driver calls at register level against the scripted driver, the timed receive on the
// manual clock, and the reading of dotted addresses.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "client/session.h"
#include "platform/platform.h"
#include "support/client_fixture.h"
#include "transport/transport.h"

namespace {

using test_support::ClientFixture;
using test_support::ScriptedDriver;

byte_string bytes_of(std::initializer_list<int> values) {
    byte_string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// Bytes that differ from their neighbours, so a shifted or cut copy shows.
byte_string pattern(size_t length, unsigned seed) {
    byte_string out(length, '\0');
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return out;
}

register_block regs(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t si, uint16_t di,
                    uint16_t es) {
    register_block r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.si = si;
    r.di = di;
    r.es = es;
    return r;
}

class TransportTest : public ClientFixture {
protected:
    // The start-up's two calls: 5 seconds of driver timeout and the driver found at 0x61.
    void start_driver() {
        transport::set_driver_timeout(5);
        ASSERT_EQ(transport::drv_info(0), 1);
        driver.clear_records();
    }
};

TEST_F(TransportTest, DriverTimeoutIsSecondsTimesEighteenPointTwoCutToSixteenBits) {
    const struct {
        int16_t seconds;
        int16_t ticks;
    } cases[] = {{5, 91}, {0, 0}, {1, 18}, {10, 182}, {1800, 32760}, {1801, 32767}, {32767, 32767}};
    for (const auto& c : cases) {
        transport::set_driver_timeout(c.seconds);
        EXPECT_EQ(transport::driver.driver_timeout_ticks, c.ticks) << c.seconds << " seconds";
    }
}

TEST_F(TransportTest, DrvInfoWithZeroAsksInterrupt61AndKeepsItWhenAnswered) {
    EXPECT_EQ(transport::drv_info(0), 1);
    EXPECT_EQ(transport::driver.driver_interrupt, 0x61);
    ASSERT_EQ(driver.calls().size(), 1u);
    EXPECT_EQ(driver.calls()[0].in, regs(0x00FF, 0, 0, 0, 0, 0, 0));
}

TEST_F(TransportTest, DrvInfoWithoutAnAnswerReturnsZeroAndChangesNothing) {
    driver.set_present(false);
    EXPECT_EQ(transport::drv_info(0x61), 0);
    EXPECT_EQ(transport::driver.driver_interrupt, 0);
    EXPECT_EQ(driver.count_of(transport::fn_info), 1u);
}

TEST_F(TransportTest, LaterCallsGoToTheInterruptDrvInfoFound) {
    ScriptedDriver other(machine, 0x62);
    ASSERT_EQ(transport::drv_info(0x62), 1);
    driver.set_present(false);
    EXPECT_EQ(transport::drv_info(0x61), 0);  // a failed look elsewhere keeps what was found
    EXPECT_EQ(transport::driver.driver_interrupt, 0x62);

    transport::tcp_state(1);
    transport::drv_poll();
    EXPECT_EQ(other.count_of(transport::fn_state), 1u);
    EXPECT_EQ(other.count_of(transport::fn_poll), 1u);
    EXPECT_EQ(driver.count_of(transport::fn_state) + driver.count_of(transport::fn_poll), 0u);
}

TEST_F(TransportTest, OpenHandsAddressPortAndTimeoutAndReturnsTheHandle) {
    start_driver();
    const struct {
        const char* address;
        int16_t port;
        uint16_t cx, di, si;
    } cases[] = {
        {"10.1.2.3", 5900, 5900, 0x010A, 0x0302},
        {"127.0.0.1", static_cast<int16_t>(60000), 60000, 0x007F, 0x0100},
        {"192.168.255.254", 1, 1, 0xA8C0, 0xFEFF},
        // No address in the text: 0.0.0.0, which the driver refuses.
        {"10.0.1", 5900, 5900, 0, 0},
        {"256.1.1.1", 5900, 5900, 0, 0},
    };
    uint16_t handle = 0x0040;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        transport::tcp_state(0x7777);  // leaves BX non-zero: the open must set it to 0
        driver.set_open_handle(++handle);
        EXPECT_EQ(transport::tcp_open(c.address, c.port), handle);
        const register_block in = driver.calls().back().in;
        EXPECT_EQ(in.ax, transport::fn_open);
        EXPECT_EQ(in.bx, 0);
        EXPECT_EQ(in.cx, c.cx);
        EXPECT_EQ(in.dx, 91);
        EXPECT_EQ(in.di, c.di);
        EXPECT_EQ(in.si, c.si);
    }
}

// One block serves every call: a call writes only its own registers, the rest stay as the last call
// left them in the input block (never taken from an answer), and BP, flags and DS stay 0.
TEST_F(TransportTest, CallsWriteOnlyTheirOwnRegistersAndKeepTheRest) {
    transport::set_driver_timeout(5);
    driver.set_error_code(transport::err_timeout);  // answers differ from what was handed in
    driver.deliver("abc");
    constexpr uint16_t h = ScriptedDriver::default_handle;  // a constant: the lambdas need no capture
    // Stand-ins for what is known only once the areas exist.
    constexpr uint16_t read_area = 0xEE01, write_area = 0xEE02, data = 0xEE03;
    const struct {
        const char* call;
        std::function<void()> run;
        register_block expected;
    } steps[] = {
        {"info", [] { transport::drv_info(0); }, regs(0x00FF, 0, 0, 0, 0, 0, 0)},
        {"open", [] { transport::tcp_open("10.1.2.3", 5900); },
         regs(0x1000, 0, 5900, 91, 0x0302, 0x010A, 0)},
        {"state", [] { transport::tcp_state(h); }, regs(0x1400, h, 5900, 91, 0x0302, 0x010A, 0)},
        {"poll", [] { transport::drv_poll(); }, regs(0x0200, h, 5900, 0, 0x0302, 0x010A, 0)},
        {"state after poll", [] { transport::tcp_state(h); },
         regs(0x1400, h, 5900, 0, 0x0302, 0x010A, 0)},
        {"read", [] { transport::tcp_read(h); },
         regs(0x1201, h, 4096, 91, 0x0302, read_area, data)},
        {"state after read", [] { transport::tcp_state(h); },
         regs(0x1400, h, 4096, 91, 0x0302, read_area, data)},
        {"write", [] { transport::tcp_write(h, byte_string(20, 'w')); },
         regs(0x1304, h, 20, 91, 0x0302, write_area, data)},
        {"poll after write", [] { transport::drv_poll(); },
         regs(0x0200, h, 20, 0, 0x0302, write_area, data)},
        {"close", [] { transport::tcp_close(h); },
         regs(0x1101, h, 20, 0, 0x0302, write_area, data)},
        {"open by name", [] { transport::tcp_open_by_name("desk.example", 5901); },
         regs(0x1002, 0, 5901, 91, 0x0302, write_area, data)},
        {"peer address", [] { transport::tcp_peer_address(h); },
         regs(0x1500, h, 4096, 91, 0x0302, read_area, data)},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.call);
        const size_t before = driver.calls().size();
        step.run();
        ASSERT_EQ(driver.calls().size(), before + 1);
        register_block expected = step.expected;
        auto resolve = [](uint16_t& r) {
            if (r == read_area) r = transport::driver.read_area;
            if (r == write_area) r = transport::driver.write_area;
            if (r == data) r = platform::data_segment();
        };
        resolve(expected.di);
        resolve(expected.es);
        EXPECT_EQ(driver.calls().back().in, expected);
        EXPECT_EQ(transport::driver.input, expected);
    }
    EXPECT_NE(transport::driver.read_area, transport::driver.write_area);
}

// The name reaches the driver whole with its 0 byte; a name no driver could find is not handed on.
TEST_F(TransportTest, OpenByNameHandsTheNameAndItsZeroByteThroughTheWriteArea) {
    start_driver();
    const std::string longest(transport::longest_host_name, 'n');
    driver.set_open_handle(0x0042);
    EXPECT_EQ(transport::tcp_open_by_name("desk.example", 5901), 0x0042);
    EXPECT_EQ(transport::tcp_open_by_name("::1", -1), 0x0042);
    EXPECT_EQ(transport::tcp_open_by_name(longest, 5900), 0x0042);
    EXPECT_EQ(driver.names_opened(), (std::vector<std::string>{"desk.example", "::1", longest}));
    EXPECT_EQ(driver.calls_of(transport::fn_open_by_name)[1].in.cx, 0xFFFF) << "the port's 16-bit pattern";
    char after_name = 'x';
    platform::read_memory(platform::data_segment(),
                          static_cast<uint16_t>(transport::driver.write_area + longest.size()), &after_name, 1);
    EXPECT_EQ(after_name, '\0');

    for (const std::string& unusable : {longest + "n", std::string("desk\0evil", 9)}) {
        driver.clear_records();
        EXPECT_EQ(transport::tcp_open_by_name(unusable, 5900), 0);
        EXPECT_EQ(transport::driver.open_cause, transport::cause_name_not_found);
        EXPECT_TRUE(driver.calls().empty()) << "handed to the driver";
    }
}

// A handle of 0 is a failed open, whatever AX says; AX is its cause when it names one.
TEST_F(TransportTest, AFailedOpenKeepsTheCauseTheDriverGave) {
    start_driver();
    const struct {
        uint16_t handle;
        uint16_t ax;
        uint16_t cause;
    } cases[] = {
        {0x0101, 0, transport::cause_none},
        {0x0101, transport::cause_refused, transport::cause_none},  // it opened
        {0, transport::cause_refused, transport::cause_refused},
        {0, transport::cause_host_unreachable, transport::cause_host_unreachable},
        {0, transport::cause_no_route, transport::cause_no_route},
        {0, transport::cause_name_not_found, transport::cause_name_not_found},
        {0, transport::cause_no_answer, transport::cause_no_answer},
        {0, transport::cause_other, transport::cause_other},
        {0, 0, transport::cause_other},       // failed without saying why
        {0, 0x1000, transport::cause_other},  // AX as the call left it: a driver that sets none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "BX " << c.handle << " AX " << c.ax);
        driver.set_open_handle(c.handle);
        driver.set_open_cause(c.ax);
        EXPECT_EQ(transport::tcp_open("127.0.0.1", 5900), c.handle);
        EXPECT_EQ(transport::driver.open_cause, c.cause);
        EXPECT_EQ(transport::tcp_open_by_name("localhost", 5900), c.handle);
        EXPECT_EQ(transport::driver.open_cause, c.cause);
    }
}

TEST_F(TransportTest, PeerAddressIsTheTextTheDriverWrote) {
    start_driver();
    driver.set_peer_address("fe80::1%eth0");
    EXPECT_EQ(transport::tcp_peer_address(ScriptedDriver::default_handle), "fe80::1%eth0");
    driver.set_peer_address("");
    EXPECT_EQ(transport::tcp_peer_address(ScriptedDriver::default_handle), "");
    driver.set_peer_address("::1");
    driver.set_error_code(transport::err_badhandle);
    EXPECT_EQ(transport::tcp_peer_address(0x0999), "") << "an answer with an error code names nothing";
}

// Reads in order on one area that is never cleared: each result is exactly the counted bytes.
TEST_F(TransportTest, ReadGivesTheCountedBytesOfTheAreaAndAtMostTheWholeArea) {
    start_driver();
    const byte_string full = pattern(4096, 3);
    const struct {
        const char* read;
        std::function<void()> script;
        byte_string expected;
    } reads[] = {
        {"nothing arrived", [&] { driver.deliver_nothing(); }, ""},
        {"20 bytes", [&] { driver.deliver(byte_string(20, 'a')); }, byte_string(20, 'a')},
        {"10 bytes over 20 older ones", [&] { driver.deliver(byte_string(10, 'b')); },
         byte_string(10, 'b')},
        {"a full area", [&] { driver.deliver(full); }, full},
        {"count 0 after a full area", [&] { driver.deliver_raw(0); }, ""},
        {"count 5000", [&] { driver.deliver_raw(5000, full); }, full},
        {"count 40000, area from before", [&] { driver.deliver_raw(40000); }, full},
        {"count 65535", [&] { driver.deliver_raw(65535); }, full},
        {"count 4097", [&] { driver.deliver_raw(4097, "xyz"); }, "xyz" + full.substr(3)},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.read);
        r.script();
        EXPECT_EQ(transport::tcp_read(ScriptedDriver::default_handle), r.expected);
    }
    EXPECT_EQ(driver.count_of(transport::fn_read), std::size(reads));
}

TEST_F(TransportTest, WriteCopiesTheBytesToItsOwnAreaAndHandsTheirNumber) {
    start_driver();
    const byte_string message = pattern(20, 11);
    transport::tcp_write(ScriptedDriver::default_handle, message);
    transport::tcp_write(ScriptedDriver::default_handle, "\x04\x01");

    ASSERT_EQ(driver.writes(), (std::vector<byte_string>{message, "\x04\x01"}));
    const auto calls = driver.calls_of(transport::fn_write);
    EXPECT_EQ(calls[0].in.cx, 20);
    EXPECT_EQ(calls[1].in.cx, 2);
    byte_string area(20, '\0');
    platform::read_memory(platform::data_segment(), transport::driver.write_area, area.data(),
                          area.size());
    EXPECT_EQ(area, "\x04\x01" + message.substr(2));

    // The read area is a different one: a read counting 20 bytes does not see the message.
    driver.deliver_raw(20);
    EXPECT_EQ(transport::tcp_read(ScriptedDriver::default_handle), byte_string(20, '\0'));
}

TEST_F(TransportTest, StateIsTheHighByteOfDxWhateverTheErrorCode) {
    start_driver();
    const struct {
        int state;
        uint8_t error;
    } cases[] = {{4, 0}, {7, transport::err_timeout}, {0, transport::err_badhandle}, {4, 0xFF},
                 {255, transport::err_critical}};
    for (const auto& c : cases) {
        driver.queue_states({c.state});
        driver.set_error_code(c.error);
        EXPECT_EQ(transport::tcp_state(ScriptedDriver::default_handle), c.state)
            << "error code " << int(c.error);
    }
}

// Gathering stops after a read once the minimum is reached; otherwise the clock decides, and only
// a time strictly beyond the limit ends the wait.
TEST_F(TransportTest, ReceiveForGathersUntilTheMinimumOrTheTimeLimit) {
    start_driver();
    session().handle = 0x0042;
    const struct {
        const char* name;
        int16_t seconds;
        int32_t minimum;
        std::vector<byte_string> deliveries;
        byte_string expected;
        size_t reads;  // 0: until the time is up
    } cases[] = {
        {"minimum 0 takes the first bytes", 10, 0, {byte_string(12, 'g')}, byte_string(12, 'g'), 1},
        {"minimum 0 reads past empty reads", 10, 0, {"", "", "abc", "later"}, "abc", 3},
        {"20 then 10 for a minimum of 24", 10, 24, {byte_string(20, 'x'), byte_string(10, 'y')},
         byte_string(20, 'x') + byte_string(10, 'y'), 2},
        {"empty reads in between", 10, 24, {byte_string(20, 'x'), "", "", byte_string(10, 'y')},
         byte_string(20, 'x') + byte_string(10, 'y'), 4},
        {"exactly the minimum", 10, 12, {byte_string(12, 'e'), "more"}, byte_string(12, 'e'), 1},
        {"nothing for 2 seconds", 2, 6, {}, "", 0},
        {"nothing for 5 seconds, minimum 0", 5, 0, {}, "", 0},
        {"part of the minimum when time is up", 2, 6, {"", "abcd"}, "abcd", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& d : c.deliveries) driver.deliver(d);
        driver.clear_records();
        const uint32_t start = clock.peek();

        EXPECT_EQ(transport::receive_for(session().handle, c.seconds, c.minimum), c.expected);

        const auto reads = driver.calls_of(transport::fn_read);
        for (const auto& r : reads) EXPECT_EQ(r.in.bx, 0x0042);
        if (c.reads != 0) {
            EXPECT_EQ(reads.size(), c.reads);
        } else {
            // One clock reading after every read; the last one is the first beyond the limit.
            EXPECT_EQ(clock.peek() - start, reads.size() + 1);
            const double waited = static_cast<double>(reads.size()) * pc::seconds_per_tick;
            EXPECT_GT(waited, c.seconds);
            EXPECT_LE(waited, c.seconds + pc::seconds_per_tick);
        }
        while (!driver.drained()) transport::tcp_read(0);  // what the case left unread
    }
}

TEST_F(TransportTest, ReceiveForAcrossMidnightStillEnds) {
    start_driver();
    clock.set(pc::ticks_per_day - 10);
    EXPECT_EQ(transport::receive_for(session().handle, 2, 6), "");
    // The wait counts again from midnight: the 9 reads before it, one at 0, and 2 seconds after.
    EXPECT_EQ(driver.count_of(transport::fn_read), 9u + 1u + 37u);
}

TEST_F(TransportTest, DottedAddressesGiveFourBytesOrNothing) {
    const struct {
        const char* text;
        byte_string bytes;
    } cases[] = {
        {"10.0.0.1", bytes_of({10, 0, 0, 1})},
        {"255.255.255.255", bytes_of({255, 255, 255, 255})},
        {"10.0.1", ""},
        {"", ""},
        {" ", ""},
        {"1.2.3.", bytes_of({1, 2, 3, 0})},
        {"...", bytes_of({0, 0, 0, 0})},
        {" 7.8.9.10", bytes_of({7, 8, 9, 10})},
        {"7. 8.  9.   10", bytes_of({7, 8, 9, 10})},
        {"x.y.z.w", bytes_of({0, 0, 0, 0})},
        {"12ab.3 4.5x.6", bytes_of({12, 3, 5, 6})},  // each number stops where it cannot go on
        {"0x10.0.0.1", bytes_of({0, 0, 0, 1})},       // plain decimal only
        {"+1.2.3.4", bytes_of({1, 2, 3, 4})},
        {"1.5.2.3", bytes_of({1, 5, 2, 3})},          // a dot always ends the first three parts
        // Only the fourth part can carry a fraction: nearest, an exact half to the even one.
        {"1.2.3.4.5", bytes_of({1, 2, 3, 4})},
        {"1.2.3.5.5", bytes_of({1, 2, 3, 6})},
        {"1.2.3.4.51", bytes_of({1, 2, 3, 5})},
        {"1.2.3.4.4999999999999999999", bytes_of({1, 2, 3, 4})},
        {"1.2.3.4.5000000000000000001", bytes_of({1, 2, 3, 5})},
        {"1.2.3.254.5", bytes_of({1, 2, 3, 254})},
        {"1.2.3.255.5", ""},  // 256
        {"1.2.3.-0.4", bytes_of({1, 2, 3, 0})},
        {"1.2.3.-0.6", ""},
        {"256.1.1.1", ""},
        {"1.1.1.256", ""},
        {"-1.0.0.0", ""},
        {"65536.0.0.1", ""},  // no wrap in 16 bits
        {"99999999999999999999999.0.0.1", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transport::parse_dotted_address(c.text), c.bytes) << '"' << c.text << '"';
    }
}

TEST_F(TransportTest, DottedQuadsAreExactlyFourDecimalNumbers) {
    const struct {
        const char* text;
        bool quad;
    } cases[] = {
        {"127.0.0.1", true}, {"0.0.0.0", true}, {"255.255.255.255", true},
        {"010.001.000.009", true},  // decimal, not octal
        {"1.2.3", false}, {"1.2.3.", false}, {".1.2.3", false}, {"1..2.3", false},
        {"1.2.3.4.", false}, {"1.2.3.4.5", false}, {"256.0.0.1", false}, {"1.2.3.256", false},
        {"99999999999.0.0.1", false}, {" 1.2.3.4", false}, {"1.2.3.4 ", false}, {"+1.2.3.4", false},
        {"1.2.3.4x", false}, {"0x7f.0.0.1", false}, {"localhost", false}, {"::1", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(transport::is_dotted_quad(c.text), c.quad) << '"' << c.text << '"';
}

}  // namespace

// What drawing a real server's updates costs, without the network: a recording of what a server
// sent (link_relay --record) is cut into its FramebufferUpdates, which are handed to
// handle_framebuffer_update on a headless machine from memory (4096 bytes a read, as the real
// driver hands them over) in a display mode, 1:1 or in the scaled overview of the whole desktop,
// from a fresh session each time (ZRLE's zlib stream begins anew) and several times over.
//
//   replay_bench FILE MODE [--overview] [--repeat N]     MODE: 1, 2 or 3 (the menu's keys)
//
// One line: "replay updates=U pixels=P ns_per_pixel=.. ms_per_update=.." (pixels of the
// rectangles, per pass; the time of the fastest pass). Exit status 1 when the recording holds no
// update or an update was not taken whole.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

#include "client/session.h"
#include "harness/bench_machine.h"
#include "harness/replay_driver.h"
#include "rfb/decoders/decoders.h"
#include "rfb/framebuffer_update.h"
#include "rfb/receive_buffer.h"
#include "rfb/view.h"
#include "support/server_stream.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: replay_bench FILE MODE [--overview] [--repeat N]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string recording((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string_view key = argv[2];
    bool overview = false;
    int repeat = 5;
    for (int i = 3; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--overview") {
            overview = true;
        } else if (option == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        }
    }
    const bench::DisplayChoice display = key == "1" ? bench::vga256 : key == "3" ? bench::text80x50 : bench::vga16;

    // The updates alone, one after another: colour maps and the rest only set things up.
    const test_support::ServerStream stream = test_support::parse_server_stream(recording);
    std::string updates;
    size_t pixels = 0;
    for (const test_support::ServerUpdate& update : stream.updates) {
        updates.append(recording, update.start_offset, update.end_offset - update.start_offset);
        pixels += update.pixels;
    }
    if (stream.updates.empty()) {
        std::fprintf(stderr, "replay_bench: no FramebufferUpdate in %s\n", argv[1]);
        return 1;
    }

    bench::BenchMachine bench_machine;
    bench::ReplayDriver driver(bench_machine.machine);
    double fastest = std::numeric_limits<double>::max();
    for (int pass = 0; pass < repeat; ++pass) {
        client::session& session = bench_machine.enter(display);
        session.desktop_width = stream.width;
        session.desktop_height = stream.height;
        session.encodings.clear();
        for (const rfb::decoder& decoder : rfb::all_decoders()) session.encodings.push_back(decoder.encoding);
        if (overview) rfb::toggle_overview(session, {0, 0});
        driver.play(updates);
        const auto start = std::chrono::steady_clock::now();
        for (size_t n = 0; n < stream.updates.size(); ++n) rfb::handle_framebuffer_update(session);
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!driver.played_out() || !session.receive_buffer.empty()) {
            std::fprintf(stderr, "replay_bench: the updates were not taken whole\n");
            return 1;
        }
    }
    std::printf("replay updates=%zu pixels=%zu ns_per_pixel=%.3f ms_per_update=%.3f\n", stream.updates.size(), pixels,
                fastest * 1e9 / static_cast<double>(pixels), fastest * 1e3 / static_cast<double>(stream.updates.size()));
    return 0;
}

// What decoding a real server's ZRLE and Hextile costs, beside what no decoder can do without: the
// updates libvncserver (vnc_test_server) makes of its text and photo scenes, recorded once at the
// start and then handed to handle_framebuffer_update on a headless machine from memory (4096 bytes
// a read, as the real driver hands them over), at 1:1 on a desktop of the screen's size; beside
// zlib inflating the same ZRLE data alone, and a memcpy of as many bytes as the decoder works
// through (ZRLE's inflated tiles, Hextile's and Raw's bytes as they came).
//
//   build/bench/decoding_bench [--benchmark_format=json] [--benchmark_filter=zrle]
//
// Names: BM_<what>/<scene>_<width>x<height>_<encoding>. Counters: time_per_pixel (seconds per
// desktop pixel, shown with an SI prefix: "2.1n" is 2.1 ns), worked_bytes_per_pixel (what the
// memcpy copies: the inflated bytes for ZRLE), bytes_per_update (what came on the wire).
// Needs vnc_test_server (libvncserver) and, for the text scene, the console font it reads.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "client/session.h"
#include "harness/bench_machine.h"
#include "harness/replay_driver.h"
#include "harness/server_recording.h"
#include "rfb/framebuffer_update.h"
#include "rfb/protocol.h"
#include "rfb/receive_buffer.h"
#include "rfb/view.h"

namespace bench {
namespace {

// Eight updates: the scenes' eight frames, in turn.
constexpr size_t updates_recorded = 8;

struct Case {
    const char* scene;           // vnc_test_server --scene
    DisplayChoice display;       // the screen, and the desktop's size
    int32_t encoding;
};

// What a case decodes: the recording, its updates alone, and for ZRLE the compressed data and
// what it inflates to.
struct Recorded {
    ServerRecording recording;
    std::string updates;
    std::string compressed;
    size_t inflated_size = 0;
    size_t pixels = 0;  // of all the updates
};

size_t inflated_size_of(const std::string& compressed) {
    z_stream stream{};
    inflateInit(&stream);
    std::vector<uint8_t> out(65536);
    size_t total = 0;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    for (;;) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int code = inflate(&stream, Z_SYNC_FLUSH);
        total += out.size() - stream.avail_out;
        if (code != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) break;
    }
    inflateEnd(&stream);
    return total;
}

// Recorded once for each case, the first time a benchmark asks (Google Benchmark runs a function
// several times over).
const Recorded& recorded(const Case& c) {
    static std::map<std::tuple<std::string, int, int32_t>, std::unique_ptr<Recorded>> made;
    auto& slot = made[{c.scene, c.display.width, c.encoding}];
    if (!slot) {
        slot = std::make_unique<Recorded>();
        slot->recording = record_vnc_test_server(
            {"--scene", c.scene, "--animate", "--width", std::to_string(c.display.width), "--height",
             std::to_string(c.display.height)},
            c.encoding, updates_recorded);
        slot->updates = slot->recording.updates();
        for (const test_support::ServerUpdate& update : slot->recording.stream.updates) slot->pixels += update.pixels;
        if (c.encoding == rfb::encoding_zrle) {
            slot->compressed = zrle_compressed_data(slot->recording);
            slot->inflated_size = inflated_size_of(slot->compressed);
        }
    }
    return *slot;
}

// The bytes a memcpy stands for: what the decoder takes the pixels from.
size_t worked_bytes(const Case& c, const Recorded& r) {
    return c.encoding == rfb::encoding_zrle ? r.inflated_size : r.updates.size();
}

void set_counters(benchmark::State& state, const Case& c, const Recorded& r) {
    state.counters["time_per_pixel"] = benchmark::Counter(
        static_cast<double>(r.pixels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["worked_bytes_per_pixel"] =
        static_cast<double>(worked_bytes(c, r)) / static_cast<double>(r.pixels);
    state.counters["bytes_per_update"] = static_cast<double>(r.updates.size()) / updates_recorded;
}

bool usable(benchmark::State& state, const Recorded& r) {
    if (!r.recording.error.empty()) {
        state.SkipWithError(r.recording.error.c_str());
        return false;
    }
    return true;
}

// The recorded updates drawn at 1:1, from a fresh session each pass (ZRLE's zlib stream begins
// anew, as on a new connection).
void BM_Decode(benchmark::State& state, Case c) {
    const Recorded& r = recorded(c);
    if (!usable(state, r)) return;
    BenchMachine bench_machine;
    ReplayDriver driver(bench_machine.machine);
    const size_t updates = r.recording.stream.updates.size();
    for (auto _ : state) {
        client::session& session = bench_machine.enter(c.display);
        session.desktop_width = r.recording.stream.width;
        session.desktop_height = r.recording.stream.height;
        session.encodings = {c.encoding};
        driver.play(r.updates);
        for (size_t n = 0; n < updates; ++n) rfb::handle_framebuffer_update(session);
        benchmark::ClobberMemory();
    }
    if (!driver.played_out() || !bench_machine.session().receive_buffer.empty()) {
        state.SkipWithError("the updates were not taken whole");
    }
    set_counters(state, c, r);
}

// zlib alone on the same ZRLE data, into a buffer as large as the decoder's: the floor of ZRLE.
void BM_Inflate(benchmark::State& state, Case c) {
    const Recorded& r = recorded(c);
    if (!usable(state, r)) return;
    std::vector<uint8_t> out(4096);
    for (auto _ : state) {
        z_stream stream{};
        inflateInit(&stream);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(r.compressed.data()));
        stream.avail_in = static_cast<uInt>(r.compressed.size());
        while (stream.avail_in > 0) {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            if (inflate(&stream, Z_SYNC_FLUSH) != Z_OK) break;
            benchmark::DoNotOptimize(out.data());
        }
        inflateEnd(&stream);
    }
    set_counters(state, c, r);
}

// One memcpy of as many bytes as the decoder works through.
void BM_Memcpy(benchmark::State& state, Case c) {
    const Recorded& r = recorded(c);
    if (!usable(state, r)) return;
    const size_t bytes = worked_bytes(c, r);
    const std::string source(bytes, '\x2a');
    std::vector<char> destination(bytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), bytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, c, r);
}

void register_all() {
    struct Encoding {
        const char* name;
        int32_t number;
    };
    for (const char* scene : {"text", "photo"}) {
        for (const DisplayChoice& display : {vga256, vga16}) {
            for (const Encoding& encoding :
                 {Encoding{"zrle", rfb::encoding_zrle}, Encoding{"hextile", rfb::encoding_hextile},
                  Encoding{"raw", rfb::encoding_raw}}) {
                const Case c{scene, display, encoding.number};
                const std::string name = std::string(scene) + "_" + display.name + "_" + encoding.name;
                benchmark::RegisterBenchmark(("BM_Decode/" + name).c_str(), BM_Decode, c)->Unit(benchmark::kMicrosecond);
                if (encoding.number == rfb::encoding_zrle) {
                    benchmark::RegisterBenchmark(("BM_Inflate/" + name).c_str(), BM_Inflate, c)
                        ->Unit(benchmark::kMicrosecond);
                }
                benchmark::RegisterBenchmark(("BM_Memcpy/" + name).c_str(), BM_Memcpy, c)->Unit(benchmark::kMicrosecond);
            }
        }
    }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    bench::register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

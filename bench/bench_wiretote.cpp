// A 64 MB HTTP download over loopback through Wiretote's GET (block 65536,
// the body handed to the data callback block by block), beside a plain
// libcurl easy transfer into the same callback. The HTTP peer is started
// here on a free port.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "runtime-ext/wiretote/wiretote.h"
#include "tests/support/netpeers/netpeer.h"

namespace {
// 64 * 1048576 = 67108864 bytes. The same number is put into the request path and must be reached
// by received for a run to count.
constexpr uint32_t BODY = 64u << 20;
// Shared by both benchmarks, so it is set back to 0 before a transfer starts.
uint64_t received = 0;

int32_t onData(int32_t, const char*, const char* data, uint32_t count) {
  benchmark::DoNotOptimize(data);
  received += count;
  return 0;
}

NetPeer& peer() {
  // Built on the first call, so the benchmark that runs first starts the peer and the other one
  // reuses it.
  static NetPeer p("httppeer.py", {});
  return p;
}
std::string path() { return "/stream/" + std::to_string(BODY); }

void BM_WiretoteHttpGet(benchmark::State& state) {
  if (!peer().port()) return state.SkipWithError("the HTTP peer did not start");
  // MXInetTransfInit fills the table; the operations are then called by slot index, with pointers
  // passed as intptr_t and unused arguments as 0.
  INET_SLOT_FN slots[INET_SLOT_COUNT];
  INET_CALLBACKS_T callbacks{nullptr, nullptr, onData};
  MXInetTransfInit(slots, &callbacks);
  void* h = reinterpret_cast<void*>(slots[INET_HTTP_CREATE](nullptr, 0, 0, 0, 0));
  slots[INET_SET_SERVER](h, intptr_t("127.0.0.1"), 0, 0, 0);
  slots[INET_SET_PORT](h, peer().port(), 0, 0, 0);
  slots[INET_SET_BUFFER_SIZE](h, 65536, 0, 0, 0);
  // Kept in a local so that the pointer handed to the GET stays valid through the loop.
  std::string p = path();
  for (auto _ : state) {
    received = 0;
    if (slots[INET_HTTP_GET](h, intptr_t(p.c_str()), 0, 0, 0) != 0 || received != BODY)
      return state.SkipWithError("the download failed");
  }
  // The items are bytes, so the reported rate is bytes per second.
  state.SetItemsProcessed(int64_t(state.iterations()) * BODY);
  slots[INET_DESTROY](h, 0, 0, 0, 0);
}
BENCHMARK(BM_WiretoteHttpGet)->Unit(benchmark::kMillisecond)->UseRealTime();

// libcurl takes a return other than size * n as a write error and ends the transfer.
size_t curlWrite(char* data, size_t size, size_t n, void*) {
  onData(0, "", data, uint32_t(size * n));
  return size * n;
}

void BM_CurlHttpGet(benchmark::State& state) {
  if (!peer().port()) return state.SkipWithError("the HTTP peer did not start");
  CURL* c = curl_easy_init();
  std::string url = "http://127.0.0.1:" + std::to_string(peer().port()) + path();
  for (auto _ : state) {
    received = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, curlWrite);
    if (curl_easy_perform(c) != CURLE_OK || received != BODY) return state.SkipWithError("the download failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * BODY);
  curl_easy_cleanup(c);
}
BENCHMARK(BM_CurlHttpGet)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

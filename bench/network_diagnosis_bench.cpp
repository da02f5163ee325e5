// Figures of the network diagnosis, printed as text (not a Google Benchmark: the figures are one
// run on the wall clock at 30 frames a second):
//  1. the CDN download probe's reported time against curl's time_total on the same URL;
//  2. during a check with a never-accepting gate and a stalled HTTPS server, the longest frame of
//     our own work (RunFrame, sleeping excluded), and how long stopping the check takes.
// Everything runs on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/AppDataMgr.h"
#include "core/AppMgr.h"
#include "core/AppSettings.h"
#include "core/InitLang.h"
#include "hotupdate/AppResMgr.h"
#include "platform/Engine.h"
#include "platform/TestReset.h"
#include "platform/WebRequest.h"
#include "platform/ui/Toolkit.h"
#include "support/EngineFixture.h"
#include "support/TestServer.h"
#include "ui/AppUIMgr.h"
#include "ui/NetworkDiagnosticsPanel.h"

using namespace AppEntry;
using Clock = std::chrono::steady_clock;

namespace {

// A listener whose accept queue is full: a connect to it gets no answer.
struct FullListener {
  int fd = -1;
  int port = 0;
  std::vector<int> clients;
  FullListener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // sin_port is 0 from the initialiser, so the kernel picks a free port; getsockname then writes
    // it into a, which the clients below connect to.
    bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    // A backlog of 0 may still let a connection be queued, so the clients below fill what room
    // there is; no code here calls accept.
    listen(fd, 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    for (int i = 0; i < 16; ++i) {
      // Non-blocking, so connect returns at once and the poll decides: a client that is let in
      // soon becomes writable.
      int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(c, reinterpret_cast<sockaddr*>(&a), len);
      clients.push_back(c);
      pollfd p{c, POLLOUT, 0};
      // 200 ms without an answer is taken as a full queue and ends the loop; otherwise it stops
      // after 16 clients.
      if (poll(&p, 1, 200) == 0) break;
    }
  }
  ~FullListener() {
    for (int c : clients)
      close(c);
    close(fd);
  }
};

std::string Cluster(const std::string& gateAddress, int gatePort, const std::string& hotupUrl) {
  platform::Json gate = {{"gateAddress", gateAddress}, {"gatePort", std::to_string(gatePort)}};
  platform::Json cluster = {
      {"clusterId", "1"}, {"gates", platform::Json::array({gate})}, {"hotupUrl", hotupUrl}};
  return platform::Json{{"clusters", {{"bench", cluster}}}}.dump();
}

struct World {
  // Declared before engine, so the folder goes only after the engine that keeps its data there.
  testsupport::TempDir data;
  std::unique_ptr<platform::Engine> engine;
  World(const std::string& clusterUrl, const std::string& site, const std::string& cdn) {
    // The singletons are process-wide and main makes two worlds one after the other, so each
    // starts and ends with a reset. At the end the engine goes first.
    platform::TestReset::ResetAll();
    platform::EngineConfig config;
    config.app.packagePath = testsupport::DemoPackage();
    config.app.dataPath = data.path() + "/data";
    config.virtualClock = false;
    engine = std::make_unique<platform::Engine>(config);
    // Adds the test authority to those that requests accept; without it the HTTPS case would fail
    // at the handshake instead of stalling.
    platform::WebRequest::SetExtraCaFile(testsupport::TestCertificates::Get().caFile);
    // These three settings point at the local servers, so what reads them stays on this machine.
    // They are set before the panel is shown.
    AppSettings::SetForTest("NetworkTestSite", site);
    AppSettings::SetForTest("DefaultCdnUrl", cdn);
    AppSettings::SetForTest("AnalyticsUrl", site);
    AppDataMgr::Instance().SetData("AppClusterListUrl", clusterUrl);
    engine->app().SetInternetReachability(platform::NetworkReachability::ReachableViaLocalAreaNetwork);
    InitLang::Instance().Init();
    ComponentSingleton<AppMgr>::CreateInstance(false, nullptr, "AppMgr")->ChannelId = "1";
    ComponentSingleton<AppResMgr>::CreateInstance(false, nullptr, "GameResMgr");
    platform::ui::Toolkit::Get().screen().SetSize(720, 1280);
    AppUIMgr::Instance().Init();
    AppUIMgr::Instance().ShowUI(UIName::NetworkDiagnosticsPanel);
  }
  ~World() {
    engine.reset();
    platform::TestReset::ResetAll();
  }
  NetworkDiagnosticsPanel& panel() {
    // The cast isn't checked: it relies on the constructor having shown this panel under the same
    // name.
    return *static_cast<NetworkDiagnosticsPanel*>(
        AppUIMgr::Instance().GetUI(UIName::NetworkDiagnosticsPanel));
  }
  // One frame at 30 a second on the wall clock; returns the time of our own work in ms.
  double Frame() {
    const auto start = Clock::now();
    engine->RunFrame(1.0 / 30);
    // Read before the sleep, so that waiting isn't counted. The sleep runs to start plus 33.333
    // ms: 5 ms of work leave about 28.3, and a frame over the limit goes on at once.
    const auto work = Clock::now() - start;
    std::this_thread::sleep_until(start + std::chrono::microseconds(33333));
    return std::chrono::duration<double, std::milli>(work).count();
  }
};

std::string Curl(const std::string& url) {
  // The quotes keep the shell from acting on characters such as ? in the address. The body goes to
  // /dev/null, so the output read below is just the total time, in seconds.
  std::string cmd = "curl -s -o /dev/null -w '%{time_total}' '" + url + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "?";
  char buf[64] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return std::string(buf, n);
}

}  // namespace

int main() {
  // 1. Probe 7 against curl.
  {
    testsupport::TestServer web;
    std::string body(256 * 1024, 'x');
    web.Route("/cdn/dev/demo/server.json", body);
    web.Route("/site", "home");
    web.Route("/cluster/list", Cluster("127.0.0.1", 1, web.Url("/cdn")));
    World w(web.Url("/cluster/list"), web.Url("/site"), web.Url("/cdn"));
    std::vector<double> probe;
    for (int round = 0; round < 5; ++round) {
      w.panel().StartCheck();
      // 300 frames are 10 s at 30 a second, the limit for a check that doesn't end sooner.
      for (int f = 0; f < 300 && w.panel().isChecking(); ++f)
        w.Frame();
      // The probe is found by position, third group and second item, so it depends on the panel's
      // order. A line of its text that starts with 42ms gives 42; a round without such a line adds
      // no figure.
      const std::string details = w.panel().checkInfoList()[2].ItemList[1]->extraMsg;
      std::smatch m;
      if (std::regex_search(details, m, std::regex("\\n(\\d+)ms"))) probe.push_back(std::stod(m[1]));
      w.panel().UpdatePanelState(NetworkDiagnosticsPanel::PanelStatePreCheck);
    }
    std::printf("probe 7 (CDN download, 256 KiB, 30 fps wall clock), ms per run:");
    for (double v : probe)
      std::printf(" %.0f", v);
    std::printf("\ncurl time_total on the same URL, ms per run:");
    for (int i = 0; i < 5; ++i)
      std::printf(" %.1f", std::stod(Curl(web.Url("/cdn/dev/demo/server.json") + "?t=1")) * 1000);
    std::printf("\none frame: 33.3 ms\n");
  }
  // 2. Frames and stop during a check that cannot end by itself soon.
  {
    FullListener gate;
    testsupport::TestServer tls({.scheme = testsupport::TestServer::Scheme::Https});
    tls.SetFault("/site", {.stallBeforeHeaders = testsupport::TestServer::kForever});
    tls.SetFault("/cdn/dev/demo/server.json", {.stallBeforeHeaders = testsupport::TestServer::kForever});
    // The cluster list comes from a server that answers, so the check can learn of the gate and
    // the stalled server.
    testsupport::TestServer web;
    web.Route("/cluster/list", Cluster("127.0.0.1", gate.port, tls.Url("/cdn")));
    World w(web.Url("/cluster/list"), tls.Url("/site"), tls.Url("/cdn"));
    // StartCheck is called outside RunFrame, so its time is in no frame's figure and is taken by
    // itself.
    const auto startCall = Clock::now();
    w.panel().StartCheck();
    const double startMs = std::chrono::duration<double, std::milli>(Clock::now() - startCall).count();
    std::vector<double> times;
    for (int f = 0; f < 150; ++f)
      times.push_back(w.Frame());
    const int frames = static_cast<int>(times.size());
    int longestAt = 0;
    for (int f = 0; f < frames; ++f)
      if (times[f] > times[longestAt]) longestAt = f;
    const double longest = times[longestAt];
    double longestAfterFirst = 0;
    // Starts at 1 to leave out frame 0, so that work done once at the start doesn't hide the later
    // frames.
    for (int f = 1; f < frames; ++f)
      longestAfterFirst = std::max(longestAfterFirst, times[f]);
    // Asked before StopCheck, which would change the answer: yes means that the check was still
    // going after the last measured frame.
    const bool running = w.panel().isChecking();
    const auto stopCall = Clock::now();
    w.panel().StopCheck();
    const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - stopCall).count();
    std::printf(
        "check with a never-accepting gate and a stalled HTTPS server, %d frames (still running: %s)\n",
        frames, running ? "yes" : "no");
    std::printf(
        "StartCheck: %.3f ms; longest frame of own work: %.3f ms (frame %d); after the first frame: %.3f ms; "
        "StopCheck: %.3f ms\n",
        startMs, longest, longestAt, longestAfterFirst, stopMs);
  }
  return 0;
}

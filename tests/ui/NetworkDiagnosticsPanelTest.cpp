/*
 * Runs the diagnostics panel's seven probes against servers and sockets on the loopback address
 * that answer, refuse, stall or trickle. A test first sets routes, settings and time-outs, then
 * RunCheck opens the panel, presses OK and runs frames until the check ends; States and Details
 * read the results by probe, and Reports reads what was posted. UsePackage starts a fresh engine
 * and resets the addresses, so a test's own settings must come after it. The probes build on each
 * other: the server list supplies the gate for probes 4 and 5 and, if usable, the base address for
 * 6 and 7.
 */
#include "ui/NetworkDiagnosticsPanel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "analytics/AnalyticsFixture.h"
#include "core/AppDataMgr.h"
#include "core/AppMgr.h"
#include "core/AppUtil.h"
#include "core/InitLang.h"
#include "hotupdate/AppResMgr.h"
#include "platform/Clipboard.h"
#include "platform/SdkRecorder.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Toolkit.h"
#include "ui/AppUIMgr.h"

namespace AppEntry {
namespace {

using platform::ui::TestDriver;
using testsupport::TestServer;

constexpr const char* kPanel = "InitLayerNormal/NetworkDiagnostics";

// A listening TCP socket on a loopback address; `backlogFull` fills its accept queue so that a
// further connect gets no answer (SYNs are dropped while the queue is full).
class Listener {
 public:
  // Binds, listens, then asks for the port, in that order, because the port is known only after
  // bind. With backlogFull it also opens clients until one of them gets no answer.
  explicit Listener(bool v6 = false, bool backlogFull = false) {
    fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port stays 0 and the kernel picks a free one; tests can then run side by side
    // without agreeing on ports.
    sockaddr_storage a{};
    socklen_t len;
    if (v6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      len = sizeof *in6;
    } else {
      auto* in = reinterpret_cast<sockaddr_in*>(&a);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *in;
    }
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), len), 0);
    // Nothing ever calls accept. With a backlog of 64 the kernel completes the handshake by
    // itself, so a probe's connect succeeds; with 0 the queue is full after very few clients.
    EXPECT_EQ(listen(fd_, backlogFull ? 0 : 64), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    if (!backlogFull) return;
    // How many connections a backlog of 0 takes is up to the kernel, so clients are added until
    // one hangs, with 16 as the limit.
    for (int i = 0; i < 16; ++i) {
      int c = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(c, reinterpret_cast<sockaddr*>(&a), len);
      // Stored before the poll so that the hanging client is closed by the destructor too. The
      // clients stay open until then, because the queue must remain full while the test runs.
      clients_.push_back(c);
      pollfd p{c, POLLOUT, 0};
      // poll returns 0 when the socket has not become writable within 200 ms, which means its
      // handshake got no answer. A client that connects makes poll return 1 at once and the loop
      // goes on.
      if (poll(&p, 1, 200) == 0) return;  // this one hangs: the queue is full
    }
    ADD_FAILURE() << "the accept queue never filled";
  }
  ~Listener() {
    for (int c : clients_)
      close(c);
    // The listening socket may already be gone through Close(), which leaves -1 here.
    if (fd_ >= 0) close(fd_);
  }
  // Closes the socket: its port then refuses.
  void Close() {
    close(fd_);
    // Marks the descriptor as given up. Its number may soon belong to another socket, which the
    // destructor would otherwise close.
    fd_ = -1;
  }
  // Still answers after Close(), since port_ is kept; the tests use it then as an address that
  // refuses.
  std::string port() const { return std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> clients_;
};

// Builds a server list with one cluster and one gate. The port is a string so that rows can pass
// "abc" or "70000", and an empty hotupUrl leaves the key out altogether instead of storing an
// empty value.
std::string Cluster(const std::string& gateAddress, const std::string& gatePort,
                    const std::string& hotupUrl) {
  platform::Json gate = {{"gateAddress", gateAddress}, {"gatePort", gatePort}};
  platform::Json cluster = {{"clusterId", "1"}, {"gates", platform::Json::array({gate})}};
  if (!hotupUrl.empty()) cluster["hotupUrl"] = hotupUrl;
  return platform::Json{{"clusters", {{"demo-1", cluster}}}}.dump();
}

// Elapsed times vary; the texts are compared with "Nms".
std::string NoTimes(const std::string& text) {
  return std::regex_replace(text, std::regex("\\d+ms"), "Nms");
}

// Adds a web server and a private copy of the demo package to the analytics fixture. The readers
// number the probes 1 to 7: local network, public site, server list, server DNS, server
// connection, resource DNS, resource download.
class NetworkDiagnosticsTest : public AnalyticsTest {
 protected:
  void SetUp() override {
    AnalyticsTest::SetUp();
    // Short limits keep the failing probes quick. They are static members, so TearDown sets them
    // to 10 and 15 again, or later tests would run with these.
    NetworkDiagnosticsPanel::TcpTimeOutSeconds = 1;
    NetworkDiagnosticsPanel::HttpTimeOutSeconds = 2;
    web_.Route("/site", "home");
    // Two resource bases with the same file: "/cdn" is the one a cluster names and "/other" is the
    // default. The address in probe 7's details therefore shows which one was used.
    web_.Route("/cdn/dev/demo/server.json", "{}");
    web_.Route("/other/dev/demo/server.json", "{}");
    UsePackage(web_.Url("/cluster/list"), 0);
  }
  void TearDown() override {
    NetworkDiagnosticsPanel::TcpTimeOutSeconds = 10;
    NetworkDiagnosticsPanel::HttpTimeOutSeconds = 15;
    AnalyticsTest::TearDown();
    // The package folder goes after the servers (the base class's order for its folders), and
    // the posts' list is read once under its lock before the base class drops it.
    if (pkg_) retired_.push_back(std::move(pkg_));
    (void)Received();
  }
  // A fresh engine over the demo package with this configuration's server list and index.
  void UsePackage(const std::string& serverList, int index) {
    // The folder is only set aside here, because the engine that was started over it is still
    // running until FreshProcess below.
    if (pkg_) retired_.push_back(std::move(pkg_));
    pkg_ = std::make_unique<testsupport::TempDir>();
    std::filesystem::copy(testsupport::DemoPackage() + "/resources", pkg_->path() + "/resources",
                          std::filesystem::copy_options::recursive);
    // Written after the copy, so that this configuration is the one the new engine finds in the
    // folder.
    pkg_->Write("resources/appConfig.json",
                platform::Json{{"serverList", serverList}, {"appTag", "demo"}}.dump());
    reporter_ = nullptr;  // went with the old engine
    FreshProcess(pkg_->path());
    // Everything from here on belongs after FreshProcess, as it configures the new engine. The
    // extra CA file makes the test HTTPS servers verifiable, except the one set up with an
    // untrusted certificate.
    platform::WebRequest::SetExtraCaFile(testsupport::TestCertificates::Get().caFile);
    UseServer(server_);
    AppSettings::SetForTest("NetworkTestSite", web_.Url("/site"));
    AppSettings::SetForTest("DefaultCdnUrl", web_.Url("/other"));
    engine().app().SetInternetReachability(platform::NetworkReachability::ReachableViaLocalAreaNetwork);
    InitLang::Instance().Init();
    ComponentSingleton<AppMgr>::CreateInstance(false, nullptr, "AppMgr")->ChannelId = "1";
    ComponentSingleton<AppResMgr>::CreateInstance(false, nullptr, "GameResMgr")->ClusterListUrlIndex = index;
    platform::ui::Toolkit::Get().screen().SetSize(720, 1280);
    AppUIMgr::Instance().Init();
    Reporter();
  }
  // Has no null check, so the panel must have been shown first. After CloseUI it can still be
  // used: the stop test asks isChecking() on the closed panel.
  NetworkDiagnosticsPanel& panel() {
    return *static_cast<NetworkDiagnosticsPanel*>(
        AppUIMgr::Instance().GetUI(UIName::NetworkDiagnosticsPanel));
  }
  // Opens the panel, presses OK and runs frames until the check ends.
  bool RunCheck(double capSeconds = 10) {
    // False means that the button could not be pressed or that the check was still running after
    // capSeconds; the callers assert on it, since results read then would be unfinished.
    AppUIMgr::Instance().ShowUI(UIName::NetworkDiagnosticsPanel);
    if (!TestDriver::Click(std::string(kPanel) + "/BtnOK")) return false;
    return RunUntil([&] { return !panel().isChecking(); }, capSeconds);
  }
  // One entry per probe, flattened over the three groups, so States()[1] is probe 2. 0 is a pass
  // and 1 a failure; a probe that was stopped before its end has some other value.
  std::vector<int> States() {
    std::vector<int> states;
    for (const CheckInfo& info : panel().checkInfoList())
      for (const auto& item : info.ItemList)
        states.push_back(item->CheckState);
    return states;
  }
  // Probes count from 1 here, while States() is indexed from 0. Elapsed times are replaced, so
  // "23ms" reads "Nms", and a number beyond the last probe gives "".
  std::string Details(int probe) {
    int i = 0;
    for (const CheckInfo& info : panel().checkInfoList())
      for (const auto& item : info.ItemList)
        if (++i == probe) return NoTimes(item->extraMsg);
    return "";
  }
  // Keeps the posts whose eventName is "16" and passes over the rest, including text that does not
  // parse. The list is built anew from all posts received so far, so a second report is found at
  // index 1.
  std::vector<platform::Json> Reports() {
    std::vector<platform::Json> out;
    for (const std::string& t : Received())
      if (auto j = platform::ParseJson(t); j && (*j)["eventName"] == "16") out.push_back(*j);
    return out;
  }

  TestServer web_;
  std::unique_ptr<testsupport::TempDir> pkg_;
};

// One engine serves the whole table; a row changes only the public site and the server list's
// answer. The states are compared in full, so a row also proves that a failing probe leaves the
// unrelated ones alone.
TEST_F(NetworkDiagnosticsTest, ProbeOutcomes) {
  Listener gate;
  Listener gate6(true);
  Listener closed;
  // Bound once and closed again, so the port is known to have been free and a connect to it is
  // refused at once, unlike the full listener, which has to run into the time-out.
  closed.Close();
  Listener closed6(true);
  closed6.Close();
  Listener full(false, true);
  TestServer tls({.scheme = TestServer::Scheme::Https});
  tls.Route("/site", "home");
  tls.Route("/cdn/dev/demo/server.json", "{}");
  // Speaks HTTPS with a certificate the extra CA file does not cover, so the site probe has to
  // fail although the server is up and has the route.
  TestServer untrusted({.scheme = TestServer::Scheme::Https, .cert = TestServer::Cert::Untrusted});
  untrusted.Route("/site", "home");
  Listener refusedWeb;
  refusedWeb.Close();
  const std::string cdn = web_.Url("/cdn");
  const std::string other = web_.Url("/other");

  struct Case {
    const char* name;
    std::string site;         // public test site
    std::string clusterBody;  // served at /cluster/list ("" with a status)
    int clusterStatus;
    std::vector<int> states;
    std::vector<std::pair<int, std::string>> details;  // probe number, details (times as Nms)
  };
  const std::string refusedSite = "http://127.0.0.1:" + refusedWeb.port() + "/site";
  // Probe 3 asks only whether the list could be fetched: "<html>" with status 200 passes it, and
  // the gate probes 4 and 5 fail for want of an address. With status 500 probe 3 fails as well. In
  // those rows, and when hotupUrl is absent or not a web address, 6 and 7 go to the default base
  // and still pass. A bad port, not a number or above 65535, fails probe 5 without spoiling the
  // DNS lookup before it.
  const std::vector<Case> cases = {
      {"all good over HTTP",
       web_.Url("/site"),
       Cluster("127.0.0.1", gate.port(), cdn),
       200,
       {0, 0, 0, 0, 0, 0, 0},
       {{1, "ReachableViaLocalAreaNetwork"},
        {2, web_.Url("/site") + "\nNms"},
        {4, "127.0.0.1\n127.0.0.1|"},
        {5, "127.0.0.1:" + gate.port() + "\nNms"},
        {6, "127.0.0.1\n127.0.0.1|"},
        {7, cdn + "/dev/demo/server.json\nNms"}}},
      {"all good over HTTPS",
       tls.Url("/site"),
       Cluster("localhost", gate.port(), tls.Url("/cdn")),
       200,
       {0, 0, 0, 0, 0, 0, 0},
       {{7, tls.Url("/cdn") + "/dev/demo/server.json\nNms"}}},
      {"site 503, gate on ::1",
       web_.Url("/503"),
       Cluster("::1", gate6.port(), cdn),
       200,
       {0, 1, 0, 0, 0, 0, 0},
       {{4, "::1\n::1|"}, {5, "::1:" + gate6.port() + "\nNms"}}},
      {"site refused, gate refused",
       refusedSite,
       Cluster("127.0.0.1", closed.port(), cdn),
       200,
       {0, 1, 0, 0, 1, 0, 0},
       {{5, "Connection to server failed 127.0.0.1:" + closed.port() + "\nNms\nInterNetwork"}}},
      {"untrusted site, gate refused on ::1",
       untrusted.Url("/site"),
       Cluster("::1", closed6.port(), cdn),
       200,
       {0, 1, 0, 0, 1, 0, 0},
       {{5, "Connection to server failed ::1:" + closed6.port() + "\nNms\nInterNetworkV6"}}},
      {"port abc",
       web_.Url("/site"),
       Cluster("127.0.0.1", "abc", cdn),
       200,
       {0, 0, 0, 0, 1, 0, 0},
       {{5, "Connection to server failed 127.0.0.1 abc: Input string was not in a correct format."}}},
      {"port 70000",
       web_.Url("/site"),
       Cluster("127.0.0.1", "70000", cdn),
       200,
       {0, 0, 0, 0, 1, 0, 0},
       {{5,
         "Connection to server failed 127.0.0.1 70000: Specified argument was out of the range of valid "
         "values. (Parameter 'port')"}}},
      {"gate never accepts",
       web_.Url("/site"),
       Cluster("127.0.0.1", full.port(), cdn),
       200,
       {0, 0, 0, 0, 1, 0, 0},
       {{5, "Connection to server failed 127.0.0.1:" + full.port() + "\nNms\nInterNetwork"}}},
      {"no gates",
       web_.Url("/site"),
       R"({"clusters":{"a":{"clusterId":"1","hotupUrl":")" + cdn + "\"}}})",
       200,
       {0, 0, 0, 1, 1, 0, 0},
       {{4, "Unable to get server address"}, {5, "Unable to get server address"}}},
      {"no hotupUrl: the default base",
       web_.Url("/site"),
       Cluster("127.0.0.1", gate.port(), ""),
       200,
       {0, 0, 0, 0, 0, 0, 0},
       {{7, other + "/dev/demo/server.json\nNms"}}},
      {"file: hotupUrl is not used",
       web_.Url("/site"),
       Cluster("127.0.0.1", gate.port(), "file:///etc"),
       200,
       {0, 0, 0, 0, 0, 0, 0},
       {{7, other + "/dev/demo/server.json\nNms"}}},
      {"cluster HTTP error",
       web_.Url("/site"),
       "",
       500,
       {0, 0, 1, 1, 1, 0, 0},
       {{4, "Unable to get server address"}, {7, other + "/dev/demo/server.json\nNms"}}},
      {"cluster not JSON", web_.Url("/site"), "<html>", 200, {0, 0, 0, 1, 1, 0, 0}, {}},
      {"clusters as a list",
       web_.Url("/site"),
       R"({"clusters":[{"gates":[]}]})",
       200,
       {0, 0, 0, 1, 1, 0, 0},
       {}},
  };
  web_.Route("/503", "busy", 503);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings::SetForTest("NetworkTestSite", c.site);
    // Replaces the previous row's answer at the same address, so the package's server list never
    // has to change.
    web_.Route("/cluster/list", c.clusterBody, c.clusterStatus);
    ASSERT_TRUE(RunCheck());
    // The details of the last three probes are printed on a mismatch, as the state numbers alone
    // don't tell why one failed.
    EXPECT_EQ(States(), c.states) << Details(5) << " / " << Details(6) << " / " << Details(7);
    for (const auto& [probe, text] : c.details)
      EXPECT_EQ(Details(probe), text) << "probe " << probe;
    // The panel ends in this state whether the probes passed or failed, so this holds for all
    // rows.
    EXPECT_EQ(panel().panelState(), NetworkDiagnosticsPanel::PanelStateContactCustomerService);
    // Closed so that the next row's RunCheck opens the panel afresh and its OK button starts a
    // check instead of contacting support.
    AppUIMgr::Instance().CloseUI(UIName::NetworkDiagnosticsPanel);
  }
}

// A 503 is an HTTP error, not a network error, and the text has to say so. After the error come
// the lookup of the site's host and the response headers, closed by an empty line. Only probe 2 is
// looked at; the gate's port 1 plays no part.
TEST_F(NetworkDiagnosticsTest, ErrorTextsOfFailedRequests) {
  web_.Route("/cluster/list", Cluster("127.0.0.1", "1", web_.Url("/cdn")));
  web_.Route("/503", "busy", 503, {{"X-Reason", "maintenance"}});
  AppSettings::SetForTest("NetworkTestSite", web_.Url("/503"));
  ASSERT_TRUE(RunCheck());
  const std::string d = Details(2);
  EXPECT_THAT(
      d, testing::StartsWith(web_.Url("/503") + "\nNms\nisHttpError:True\nisNetworkError:False\nerror:"));
  EXPECT_THAT(d, testing::HasSubstr("\ndns:127.0.0.1\n127.0.0.1|\nResponseHeaders:"));
  EXPECT_THAT(d, testing::HasSubstr("[X-Reason, maintenance]\n"));
  EXPECT_THAT(d, testing::EndsWith("\n\n"));
}

TEST_F(NetworkDiagnosticsTest, StalledSiteEndsAtItsTimeOut) {
  web_.Route("/cluster/list", Cluster("127.0.0.1", "1", web_.Url("/cdn")));
  // The server accepts the request and then sends nothing, so only the 2 second HTTP time-out can
  // end the probe.
  web_.SetFault("/site", {.stallBeforeHeaders = TestServer::kForever});
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunCheck());
  EXPECT_EQ(States()[1], 1);
  EXPECT_THAT(Details(2), testing::HasSubstr("isNetworkError:True"));
  // Leaves room above the 2 seconds, yet stays below RunCheck's limit of 10, so a probe that ends
  // late is told apart from a check that never ends.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  web_.ClearFaults("/site");
}

// A body that keeps trickling never trips the request's inactivity time-out: the probe's own
// bound ends it, and its text has the lines of every other failure, the headers that came too.
TEST_F(NetworkDiagnosticsTest, TheProbesOwnTimeOutUsesTheErrorFormat) {
  web_.Route("/cluster/list", Cluster("127.0.0.1", "1", web_.Url("/cdn")));
  web_.Route("/slow", std::string(400, 'x'), 200, {{"X-Reason", "slow"}});
  // 400 bytes at one byte per 100 ms would take 40 seconds, while the probe's limit here is 2.
  // Data keeps arriving all that time, so the end cannot come from a silent connection.
  web_.SetFault("/slow", {.trickleBytes = 1, .trickleMs = 100});
  AppSettings::SetForTest("NetworkTestSite", web_.Url("/slow"));
  ASSERT_TRUE(RunCheck());
  const std::string d = Details(2);
  EXPECT_THAT(d, testing::StartsWith(web_.Url("/slow") +
                                     "\nNms\nisHttpError:False\nisNetworkError:True\nerror:Request timeout\n"
                                     "dns:127.0.0.1\n127.0.0.1|\nResponseHeaders:["));
  EXPECT_THAT(d, testing::HasSubstr("[X-Reason, slow]\n"));
  EXPECT_THAT(d, testing::EndsWith("]\n\n"));
  web_.ClearFaults("/slow");
}

TEST_F(NetworkDiagnosticsTest, NoNetworkSendsTheReport) {
  Listener refused;
  refused.Close();
  const std::string dead = "http://127.0.0.1:" + refused.port();
  // Starts a new engine and sets the test site and default base to working addresses, so the dead
  // ones, the reachability and the stored sign-in have to be set after it.
  UsePackage(dead + "/cluster/list", 0);
  AppSettings::SetForTest("NetworkTestSite", dead + "/site");
  AppSettings::SetForTest("DefaultCdnUrl", dead + "/cdn");
  engine().app().SetInternetReachability(platform::NetworkReachability::NotReachable);
  engine().prefs().SetInt("SdkType", 4);
  engine().prefs().SetString("SdkOpenId", "open-7");
  ASSERT_TRUE(RunCheck());
  // Only the lookup of a literal address still works.
  EXPECT_EQ(States(), (std::vector<int>{1, 1, 1, 1, 1, 0, 1}));
  EXPECT_EQ(TestDriver::Page(kPanel, "CPanelState"), 3);
  EXPECT_EQ(TestDriver::Text(std::string(kPanel) + "/BtnOK"), "Contact support");

  const std::string upload = NoTimes(panel().reportUploadStr());
  // The uploaded text carries the details of each probe and says Error or Success. The text for
  // the screen, compared further down, has one line per probe and says Failed or OK.
  EXPECT_THAT(upload, testing::StartsWith("1. Local Network\nNetwork Connection:Error\nNotReachable\n\n"
                                          "Public Network:Error\n" +
                                          dead + "/site\nNms\nisHttpError:False\nisNetworkError:True\n"));
  EXPECT_THAT(upload, testing::HasSubstr("2. Game Server\nServer List:Error\n"));
  EXPECT_THAT(upload, testing::HasSubstr("Server DNS:Error\nUnable to get server address\n\n"
                                         "Server Connection:Error\nUnable to get server address\n\n"
                                         "3. Resource Server\nDNS:Success\n127.0.0.1\n127.0.0.1|\n\n"
                                         "CDN Downloads:Error\n" +
                                         dead + "/cdn/dev/demo/server.json\nNms\n"));
  EXPECT_EQ(panel().reportUIStr(),
            "1. Local network\nNetwork connection:Failed\nInternet access:Failed\n"
            "2. Game server\nServer list:Failed\nServer DNS:Failed\nServer connection:Failed\n"
            "3. Resource server\nResource server DNS:OK\nResource download:Failed\n");
  EXPECT_EQ(log_->Count(panel().reportUIStr()), 1);

  ASSERT_TRUE(RunUntilReceived(1));
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  std::vector<std::string> keys;
  for (auto& [k, v] : reports[0].items())
    keys.push_back(k);
  // Must hold before the next statement, which steps back three places from the end.
  ASSERT_GE(keys.size(), 3u);
  // Checks the order as well as the presence: in a sorted object "networkReport" would come before
  // the two sdk keys, so the fields have to keep the order in which they were added.
  EXPECT_THAT(std::vector<std::string>(keys.end() - 3, keys.end()),
              testing::ElementsAre("sdkOpenId", "sdkType", "networkReport"));
  EXPECT_EQ(reports[0]["sdkOpenId"], "open-7");
  // The preference is stored as the number 4 but reported as a string; with the key deleted the
  // report below says "0".
  EXPECT_EQ(reports[0]["sdkType"], "4");
  EXPECT_EQ(reports[0]["networkReport"], panel().reportUploadStr());

  // A second failed check in the same run reports again; before the game code stored a sign-in,
  // the report names the device.
  engine().prefs().DeleteKey("SdkType");
  engine().prefs().DeleteKey("SdkOpenId");
  AppUIMgr::Instance().CloseUI(UIName::NetworkDiagnosticsPanel);
  ASSERT_TRUE(RunCheck());
  // Counts all posts since the start, the first report included, hence 2.
  ASSERT_TRUE(RunUntilReceived(2));
  reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  const std::string device = AppUtil::GetDeviceUniqueIdentifier();
  // Without this, the comparison below would also pass if both sides were empty.
  ASSERT_FALSE(device.empty());
  EXPECT_EQ(reports[1]["sdkOpenId"], device);
  EXPECT_EQ(reports[1]["sdkType"], "0");
}

TEST_F(NetworkDiagnosticsTest, AllPassSendsNothingAndServiceGetsTheReport) {
  Listener gate;
  web_.Route("/cluster/list", Cluster("127.0.0.1", gate.port(), web_.Url("/cdn")));
  ASSERT_TRUE(RunCheck());
  EXPECT_EQ(States(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
  // Gives a report sent by mistake time to arrive before the list is checked to be empty.
  Settle();
  EXPECT_TRUE(Reports().empty());
  // Drops the calls made so far, so that a call found at the end must come from the click below.
  platform::SdkRecorder::Get().Clear();
  ASSERT_TRUE(TestDriver::Click(std::string(kPanel) + "/BtnOK"));
  EXPECT_EQ(platform::Clipboard::Get(), panel().reportUploadStr());
  EXPECT_THAT(platform::Clipboard::Get(),
              testing::StartsWith("1. Local Network\nNetwork Connection:Success\n"));
  EXPECT_FALSE(platform::SdkRecorder::Get().Calls().empty());  // the conversation opened
}

TEST_F(NetworkDiagnosticsTest, StopAndReturnWhileChecking) {
  // The full gate and the stalled site keep probes from finishing, so the check is sure to be
  // running still when it is stopped.
  Listener full(false, true);
  web_.Route("/cluster/list", Cluster("127.0.0.1", full.port(), web_.Url("/cdn")));
  web_.SetFault("/site", {.stallBeforeHeaders = TestServer::kForever});
  AppUIMgr::Instance().ShowUI(UIName::NetworkDiagnosticsPanel);
  // Counted with the panel open but before the check starts, so the panel's own tasks are part of
  // the baseline.
  const size_t tasksBefore = engine().RunningTaskCount();
  ASSERT_TRUE(TestDriver::Click(std::string(kPanel) + "/BtnOK"));
  // Every row and the total exist before any probe ran a frame.
  EXPECT_EQ(panel().totalCheckNum(), 7);
  // Seven probes plus a heading for each of the three groups.
  EXPECT_EQ(TestDriver::FindAs<platform::ui::List>(std::string(kPanel) + "/ListCheck")->numChildren(), 10u);
  EXPECT_EQ(TestDriver::Text(std::string(kPanel) + "/BtnOK"), "Stop check");
  // The condition is never true, so this simply runs frames for 0.3 seconds; its result is of no
  // interest.
  RunUntil([] { return false; }, 0.3);
  ASSERT_TRUE(panel().isChecking());

  Frames(30);  // past the click gate
  ASSERT_TRUE(TestDriver::Click(std::string(kPanel) + "/BtnOK"));
  EXPECT_FALSE(panel().isChecking());
  EXPECT_EQ(TestDriver::Page(kPanel, "CPanelState"), 0);
  EXPECT_EQ(TestDriver::Text(std::string(kPanel) + "/BtnOK"), "Start check");
  const std::vector<int> stopped = States();
  // Longer than the 1 second TCP limit, so a connect that outlived the stop would have timed out
  // by now and changed a state.
  RunUntil([] { return false; }, 1.5);  // the gate's time-out passes: nothing changes
  EXPECT_EQ(States(), stopped);
  // The counter must agree with the rows: only those with a final state, 0 or 1, count as
  // finished, not the ones cut off by the stop.
  EXPECT_EQ(panel().finishCheckNum(),
            std::count(stopped.begin(), stopped.end(), 0) + std::count(stopped.begin(), stopped.end(), 1));
  // At most, not equal: a task that was part of the baseline may have ended in the meantime.
  EXPECT_LE(engine().RunningTaskCount(), tasksBefore);

  // Return while checking: no task left behind, the panel closed.
  Frames(30);
  // The second start proves that a stopped check can be run again, and this time leaving the panel
  // has to end it.
  ASSERT_TRUE(TestDriver::Click(std::string(kPanel) + "/BtnOK"));
  ASSERT_TRUE(panel().isChecking());
  ASSERT_TRUE(TestDriver::Click(std::string(kPanel) + "/BtnReturn"));
  EXPECT_FALSE(AppUIMgr::Instance().ExistUI(UIName::NetworkDiagnosticsPanel));
  EXPECT_FALSE(panel().isChecking());
  EXPECT_LE(engine().RunningTaskCount(), tasksBefore);
  web_.ClearFaults("/site");
  Settle();
  EXPECT_TRUE(Reports().empty());
}

TEST_F(NetworkDiagnosticsTest, ClusterIndexOutOfRangeReadsTheFirstAndNoListFails) {
  Listener gate;
  web_.Route("/cluster/list", Cluster("127.0.0.1", gate.port(), web_.Url("/cdn")));
  // Index 9 lies outside the two addresses, which are separated by ";", so the first is read. The
  // single request shows that it was asked just once.
  UsePackage(web_.Url("/cluster/list") + ";http://127.0.0.1:1/x", 9);
  ASSERT_TRUE(RunCheck());
  EXPECT_EQ(States()[2], 0);
  EXPECT_EQ(web_.RequestsTo("/cluster/list").size(), 1u);

  UsePackage("", 0);
  ASSERT_TRUE(RunCheck());
  // With no list to fetch, probes 3, 4 and 5 fail, while 6 and 7 pass through the default base.
  EXPECT_EQ(States(), (std::vector<int>{0, 0, 1, 1, 1, 0, 0}));
}

TEST(NetworkDiagnosticsUtil, HostsAndLookupTexts) {
  EXPECT_EQ(NetworkDiagnosticsPanel::HostOfUrl("https://user@cdn.example.com:8443/a?b"), "cdn.example.com");
  EXPECT_EQ(NetworkDiagnosticsPanel::HostOfUrl("http://[::1]:80/x"), "::1");
  EXPECT_EQ(NetworkDiagnosticsPanel::HostOfUrl("no-scheme"), "");
  auto local = platform::NameLookup::Resolve("localhost");
  ASSERT_TRUE(local.success);
  EXPECT_THAT(NetworkDiagnosticsPanel::DnsResultText("localhost", local), testing::StartsWith("localhost\n"));
  // Each address is followed by "|". Only a part is compared because localhost may also resolve to
  // ::1, depending on the machine, whereas the literal "::1" below has one exact result.
  EXPECT_THAT(NetworkDiagnosticsPanel::DnsResultText("localhost", local), testing::HasSubstr("127.0.0.1|"));
  auto v6 = platform::NameLookup::Resolve("::1");
  EXPECT_EQ(NetworkDiagnosticsPanel::DnsResultText("::1", v6), "::1\n::1|");
  EXPECT_EQ(NetworkDiagnosticsPanel::GetAddressFamily(v6), platform::AddressFamily::InterNetworkV6);
  auto bad = platform::NameLookup::Resolve("");
  EXPECT_FALSE(bad.success);
  EXPECT_EQ(NetworkDiagnosticsPanel::DnsResultText("", bad), "\nNo such host is known");
}

}  // namespace
}  // namespace AppEntry

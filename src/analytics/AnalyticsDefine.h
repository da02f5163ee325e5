/*
 * Holds two families of event texts, so that callers use a named constant instead of typing the
 * string: short numeric codes written out one by one, and names that a macro generates from their
 * own identifiers. Nothing here has state or needs a set-up call, and the constants are fixed at
 * compile time, so they can be used even during static initialisation. The lookup function works
 * on the first family only: it takes a code and returns its follow-up code, or nullopt when there
 * is none.
 */
#pragma once
// The analytics event codes of the framework's own reporter (LocalAnalytics) and the names of the
// SDK events that SDKMgr fans out to the attribution and analytics services. Constants only,
// besides the map from a delayed event to its "again" code.
//
//   LocalAnalytics::Instance()->LogCustomEvent(AnalyticsDefine::FirstLaunch);
//   SDKMgr::Instance().SendSDKEventByIsNew(AnalyticsDefine::LAUNCH_GAME);
//
// Safe from any thread.
#include <optional>
#include <string>

namespace AppEntry {

// Every member is static, so no object of this class is needed. Static constexpr members are
// implicitly inline since C++17, which lets many source files include this header without
// duplicate definitions. The constants are plain pointers: == between two of them compares
// addresses, so put a std::string on one side to compare the text, as GetEventNameNew does.
class AnalyticsDefine {
 public:
  // --- analytics event codes (there are no codes "5", "14" or "15") ---
  static constexpr const char* FirstLaunch = "1";
  static constexpr const char* FirstRes = "2";
  static constexpr const char* FirstPay = "3";
  static constexpr const char* FirstLogin = "4";
  static constexpr const char* FirstEnterGame = "6";
  static constexpr const char* GooglePayDisable = "7";
  static constexpr const char* PING = "8";
  static constexpr const char* FirstEnterWorld = "9";
  // This code begins with the same character as "1", so codes have to be matched as whole strings;
  // a prefix test would confuse the two.
  static constexpr const char* ClusterInfoGet = "10";
  static constexpr const char* PayClick = "11";
  static constexpr const char* PaySuccess = "12";
  static constexpr const char* Story = "13";
  static constexpr const char* NetworkReport = "16";
  static constexpr const char* PINGProtocol = "17";
  // Each of these three is the text of its first code with "00" appended: "1" becomes "100" and
  // "10" becomes "1000". They are spelled out, not computed, so a changed base code needs its
  // partner changed by hand. They have no follow-up of their own: GetEventNameNew("100") gives
  // nullopt.
  static constexpr const char* FirstLaunchAgain = "100";
  static constexpr const char* FirstResAgain = "200";
  static constexpr const char* ClusterInfoGetAgain = "1000";

  // "1" gives "100", "2" gives "200", "10" gives "1000"; any other code none.
  static std::optional<std::string> GetEventNameNew(const std::string& eventName);

  // --- SDK event names: each constant's value is its name ---
#define ANALYTICS_SDK_EVENT(name) static constexpr const char* name = #name;
  // The # operator turns the argument into a string literal, so this line becomes a constant
  // ACCOUNT_LOGIN_END with the value "ACCOUNT_LOGIN_END". Renaming an entry therefore also changes
  // the text that is sent. The macro supplies the semicolon itself, which is why the entries carry
  // none, and it is undefined after the list so that it does not leak into including files.
  ANALYTICS_SDK_EVENT(ACCOUNT_LOGIN_END)
  ANALYTICS_SDK_EVENT(ACCOUNT_SERVER_BEGIN)
  ANALYTICS_SDK_EVENT(ACCOUNT_LOGIN_BEGIN)
  ANALYTICS_SDK_EVENT(ACCOUNT_SERVER_END)
  ANALYTICS_SDK_EVENT(CHECK_UPDATE_BEGIN)
  ANALYTICS_SDK_EVENT(CHECK_UPDATE_END)
  ANALYTICS_SDK_EVENT(RES_UPDATE_BEGIN)
  ANALYTICS_SDK_EVENT(RES_UPDATE_30)
  ANALYTICS_SDK_EVENT(RES_UPDATE_60)
  ANALYTICS_SDK_EVENT(LAUNCH_GAME)
  ANALYTICS_SDK_EVENT(RES_UPDATE_END)
  ANALYTICS_SDK_EVENT(GAME_ENTER)
  ANALYTICS_SDK_EVENT(GameStart)
  ANALYTICS_SDK_EVENT(DownLangRes)
  ANALYTICS_SDK_EVENT(DownLangResFinish)
  ANALYTICS_SDK_EVENT(DownChapterRes)
  ANALYTICS_SDK_EVENT(DownChapterResFinish)
  ANALYTICS_SDK_EVENT(DownAllDynamicRes)
  ANALYTICS_SDK_EVENT(DownAllDynamicResFinish)
  ANALYTICS_SDK_EVENT(InitStart)
  ANALYTICS_SDK_EVENT(InitResMgr)
  ANALYTICS_SDK_EVENT(InitShader)
  ANALYTICS_SDK_EVENT(InitDefaultTex)
  ANALYTICS_SDK_EVENT(InitLuaMgr)
  ANALYTICS_SDK_EVENT(InitConfigMgr)
  ANALYTICS_SDK_EVENT(InitCacheMgr)
  ANALYTICS_SDK_EVENT(InitModuleMgr)
  ANALYTICS_SDK_EVENT(InitLuaConfig)
  ANALYTICS_SDK_EVENT(InitLuaConfigFinish)
  ANALYTICS_SDK_EVENT(InitEnterRes)
  ANALYTICS_SDK_EVENT(InitLuaRes)
  ANALYTICS_SDK_EVENT(InitNetwork)
  ANALYTICS_SDK_EVENT(InitFinish)
  ANALYTICS_SDK_EVENT(AppStart)
  ANALYTICS_SDK_EVENT(ResCheckVer)
  ANALYTICS_SDK_EVENT(ResUpdate)
  ANALYTICS_SDK_EVENT(ResUpdateFinish)
  ANALYTICS_SDK_EVENT(ResCheck)
  ANALYTICS_SDK_EVENT(ResCheckFinish)
  ANALYTICS_SDK_EVENT(VerUpdateFinish)
  ANALYTICS_SDK_EVENT(Purchase_Initiation)
  ANALYTICS_SDK_EVENT(Purchase_Done)
  ANALYTICS_SDK_EVENT(Purchase_Tier)
  ANALYTICS_SDK_EVENT(Purchase_1Time)
  ANALYTICS_SDK_EVENT(Purchase_5Times)
  ANALYTICS_SDK_EVENT(Purchase_25Times)
  ANALYTICS_SDK_EVENT(Purchase_70Times)
  ANALYTICS_SDK_EVENT(Purchase_100Times)
  ANALYTICS_SDK_EVENT(Purchase_300Times)
  ANALYTICS_SDK_EVENT(Purchase_20Dollars)
  ANALYTICS_SDK_EVENT(Purchase_50Dollars)
  ANALYTICS_SDK_EVENT(Purchase_300Dollars)
  ANALYTICS_SDK_EVENT(Purchase_600Dollars)
  ANALYTICS_SDK_EVENT(Purchase_1000Dollars)
  ANALYTICS_SDK_EVENT(Purchase_2000Dollars)
  ANALYTICS_SDK_EVENT(Purchase_5000Dollars)
  ANALYTICS_SDK_EVENT(Purchase_10000Dollars)
  ANALYTICS_SDK_EVENT(Retention_1Day)
  ANALYTICS_SDK_EVENT(Retention_3Days)
  ANALYTICS_SDK_EVENT(Retention_7Days)
  ANALYTICS_SDK_EVENT(Retention_14Days)
  ANALYTICS_SDK_EVENT(Retention_30Days)
  ANALYTICS_SDK_EVENT(Retention_60Days)
  ANALYTICS_SDK_EVENT(Retention_90Days)
  ANALYTICS_SDK_EVENT(Retention_120Days)
  ANALYTICS_SDK_EVENT(Retention_150Days)
  ANALYTICS_SDK_EVENT(Activity_CityLevel6)
  ANALYTICS_SDK_EVENT(Activity_CityLevel10)
  ANALYTICS_SDK_EVENT(Activity_CityLevel16)
  ANALYTICS_SDK_EVENT(Activity_CityLevel20)
  ANALYTICS_SDK_EVENT(Activity_CityLevel22)
  ANALYTICS_SDK_EVENT(Activity_CityLevel25)
  ANALYTICS_SDK_EVENT(Activity_VipLevel5)
  ANALYTICS_SDK_EVENT(Activity_VipLevel6)
  ANALYTICS_SDK_EVENT(Activity_VipLevel7)
  ANALYTICS_SDK_EVENT(Activity_VipLevel8)
  ANALYTICS_SDK_EVENT(Activity_VipLevel9)
  ANALYTICS_SDK_EVENT(Activity_VipLevel10)
  ANALYTICS_SDK_EVENT(Activity_VipLevel11)
  ANALYTICS_SDK_EVENT(Activity_VipLevel12)
#undef ANALYTICS_SDK_EVENT
};

}  // namespace AppEntry

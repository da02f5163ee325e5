/*
 * Gives the start-up text keys names that the compiler checks, so a mistyped constant fails to
 * build, whereas a mistyped literal would only miss in the table. InitLang::Lang matches a key
 * exactly, including its case, and answers a missing key with the key itself, without logging. A
 * wrong value here therefore shows up as the raw key on screen. Init loads one language's resource
 * and has no second one to fall back on, so a new key needs an entry in the resource of each
 * supported language.
 */
#pragma once
// The keys of the start-up texts that InitLang::Lang looks up. Each key is its constant's name,
// except UpdateFailedTips ("updateFailedTips"), as the text resources write it.
//
//   panel.SetText(InitLang::Instance().Lang(LangStr::Retry));

namespace AppEntry {

// Only the string values take part in the lookup. Renaming a constant affects just the C++ code,
// while changing its string must go together with the same change in the text resources. The
// members are static constexpr and so implicitly inline, which lets several source files include
// this header without duplicate definitions.
struct LangStr {
  static constexpr const char* Initing = "Initing";
  static constexpr const char* ClickToStart = "ClickToStart";
  // The case counts: "OK" would be a different key and would not find this entry.
  static constexpr const char* Ok = "Ok";
  static constexpr const char* Cancel = "Cancel";
  static constexpr const char* NetError = "NetError";
  // A key of its own, not a variant that Lang derives from NetError; each needs its own entry.
  static constexpr const char* NetError_2 = "NetError_2";
  static constexpr const char* NetNotReachable = "NetNotReachable";
  static constexpr const char* Retry = "Retry";
  static constexpr const char* Quit = "Quit";
  static constexpr const char* GetServerInfoError = "GetServerInfoError";
  static constexpr const char* AppVerError = "AppVerError";
  static constexpr const char* DownloadNew = "DownloadNew";
  static constexpr const char* UnzipRes = "UnzipRes";
  static constexpr const char* UnzipResFail = "UnzipResFail";
  // The spelling is part of the key, here and in AnylaseRemoteConfig. Correcting it on one side
  // only would make the lookup miss.
  static constexpr const char* AnylaseConfigFail = "AnylaseConfigFail";
  static constexpr const char* LocalResVer = "LocalResVer";
  static constexpr const char* GetDiffFileList = "GetDiffFileList";
  static constexpr const char* GetRemoteConfig = "GetRemoteConfig";
  static constexpr const char* GetRemoteConfigFail = "GetRemoteConfigFail";
  static constexpr const char* AnylaseRemoteConfig = "AnylaseRemoteConfig";
  static constexpr const char* UpdateFileSize = "UpdateFileSize";
  static constexpr const char* NoEnoughSpace = "NoEnoughSpace";
  static constexpr const char* ClearSpaceAndRestart = "ClearSpaceAndRestart";
  static constexpr const char* NetTypeTip = "NetTypeTip";
  static constexpr const char* NetWarning = "NetWarning";
  static constexpr const char* Net4G = "Net4G";
  static constexpr const char* NetWifi = "NetWifi";
  static constexpr const char* Downloading = "Downloading";
  static constexpr const char* UpdateFail = "UpdateFail";
  // The value starts with a small u, unlike the constant. Looking up "UpdateFailedTips" would miss
  // and return that very string.
  static constexpr const char* UpdateFailedTips = "updateFailedTips";
  static constexpr const char* CheckRes = "CheckRes";
  static constexpr const char* ResUpdateFail = "ResUpdateFail";
  static constexpr const char* ErrorRetry = "ErrorRetry";
  static constexpr const char* ConnectToServer = "ConnectToServer";
  static constexpr const char* StartRepair = "StartRepair";
  static constexpr const char* Complete = "Complete";
  static constexpr const char* ReqRemoteVersionFail = "ReqRemoteVersionFail";
  static constexpr const char* InitGameModule = "InitGameModule";
  static constexpr const char* ServerStop = "ServerStop";
  static constexpr const char* LoginCityLevel = "LoginCityLevel";
  static constexpr const char* LoginArea = "LoginArea";
  static constexpr const char* LoginErrorTitle = "LoginErrorTitle";
  static constexpr const char* LoginErrorMsg = "LoginErrorMsg";
  static constexpr const char* LoginBan = "LoginBan";
  static constexpr const char* LoginMyFriendServers = "LoginMyFriendServers";
  static constexpr const char* LoginMyServers = "LoginMyServers";
  static constexpr const char* LoginRecServers = "LoginRecServers";
  static constexpr const char* LoginCancel = "LoginCancel";
  static constexpr const char* LoginSuccess = "LoginSuccess";
  static constexpr const char* LoginNeedApp = "LoginNeedApp";
  static constexpr const char* LoadingNow = "LoadingNow";
  static constexpr const char* DownloadTips = "DownloadTips";
  static constexpr const char* AppUpdateTitle = "AppUpdateTitle";
  static constexpr const char* ResUpdateTitle = "ResUpdateTitle";
  static constexpr const char* AppUpdateInfo = "AppUpdateInfo";
  static constexpr const char* ResUpdateInfo = "ResUpdateInfo";
  static constexpr const char* UpdateError = "UpdateError";
  static constexpr const char* Tips = "Tips";
  static constexpr const char* DiffAccountTip = "DiffAccountTip";
  static constexpr const char* RealNameFail = "RealNameFail";
  static constexpr const char* ConnectProtectErr = "ConnectProtectErr";
  // The digit belongs to the key; Lang does no numbering or formatting, so this and LoginQueue2
  // are two unrelated entries.
  static constexpr const char* LoginQueue1 = "LoginQueue1";
  static constexpr const char* LoginQueue2 = "LoginQueue2";
  static constexpr const char* Minute = "Minute";
  static constexpr const char* Hour = "Hour";
  static constexpr const char* AppNum = "AppNum";
  static constexpr const char* ResNum = "ResNum";
  static constexpr const char* Open = "Open";
  static constexpr const char* Close = "Close";
  static constexpr const char* ContactCustomerService = "ContactCustomerService";
  static constexpr const char* NetworkTitle = "NetworkTitle";
};

}  // namespace AppEntry

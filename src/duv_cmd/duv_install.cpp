#include "duv_cmd/duv_install.h"

#include "common/syshooks.h"
#include "duv/duv.h"
#include "duv/lanif.h"
#include "duv_cmd/cmdlog.h"

void Duv_InstallHooks() {
  SysHook_Set(HK_LOG_CMD_CTRL, [](int) {
    Cmd_Ctrl_Log_Initialize();
    return 0;
  });
  SysHook_Set(HK_FIN_DUV, [](int) { return duvShutdown(); });
  // The field triggers run on "Systimer" at every field, also before the
  // host slots have started the link (they then return "not initialised").
  SysHook_Set(HK_TICK_DUV_TRIG_V, [](int) { return duvTrigV(); });
  SysHook_Set(HK_TICK_DUV_TRIG_S, [](int) { return duvTrigS(); });
  SysProviders& p = SysProviders_Get();
  p.get_zvk_lan_mac = [](uint8_t* mac, int size) {
    return size < 0 ? -1 : get_zvk_lan_mac(mac, static_cast<size_t>(size));
  };
  p.get_zvk_lan_macstr = [](char* text, int size) {
    return size < 0 ? -1 : get_zvk_lan_macstr(text, static_cast<size_t>(size));
  };
}

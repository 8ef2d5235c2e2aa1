// The Odetics, AMP and DVEous conversations in lockstep against the DCU
// stand-in's own server models (written apart from the panel side): an
// AMP clip list with dates, an AMP folder change, an Odetics long-ID open
// and a DVEous effect recall.
#include "dveous_sim.h"
#include "server_fixture.h"
#include "server_sim.h"

namespace {
// Each test seeds a server model, picks the device type and brings the device to ready with
// ReadyWith. It then starts one conversation, by a step field or a start helper, and Until runs
// Field after Field until that step is back at 0. In each field the model gets what the panel side
// sent and its answers go straight back. Two ends are then checked: the results in the device
// block and what the model itself recorded.
class ServerSimTest : public NinePinServerFixture {
 protected:
  // One field; the model answers what it was sent.
  template <typename Model>
  void Field(Model& m) {
    for (const Bytes& c : Step()) {
      const Bytes a = m.Answer(c);
      if (!a.empty()) Reply(a);
    }
    // Time moves on even in a field without commands, so a model can finish work that takes
    // several fields.
    m.Advance(1);
  }
  template <typename Model>
  void ReadyWith(Model& m) {
    Start();
    for (int i = 0; i < 30 && !(Dev().devFlags & kDevReady); ++i) Field(m);
    ASSERT_EQ(kDevReady, Dev().devFlags & kDevReady);
    Posted();
  }
  template <typename Model, typename F>
  void Until(Model& m, F done, int limit = 400) {
    // Reaching the limit is not reported here, so the checks after the call have to show an
    // unfinished conversation.
    for (int i = 0; i < limit && !done(); ++i) Field(m);
  }
};
}  // namespace

TEST_F(ServerSimTest, AmpClipListCarriesTheClipDates) {
  Use(DCU_DEV_AMP);
  PortSetup()[29] = 1;
  dcusim::Amp amp;
  amp.AddClip("NEWS_OPEN", 300, 0, {}, dcusim::WindowsTime(2022, 1, 1));
  amp.AddClip("WEATHER", 600, 0, {}, dcusim::WindowsTime(2023, 11, 14, 22, 13, 20));
  ReadyWith(amp);
  StartList();
  Until(amp, [&] { return Dev().area.idListStep == 0; });
  EXPECT_EQ(0, Dev().area.idListResult);
  ASSERT_EQ(2, Dev().area.idMax);
  EXPECT_EQ("NEWS_OPEN", Name(list[0].name));
  EXPECT_EQ("WEATHER", Name(list[1].name));
  const uint8_t* d0 = reinterpret_cast<const uint8_t*>(list[0].value);
  const uint8_t* d1 = reinterpret_cast<const uint8_t*>(list[1].value);
  // Two BCD digits per byte: year in two bytes, month, day, hour, minute, second, then a zero.
  // 2022-01-01 gives 20 22 01 01 and zeros.
  EXPECT_EQ((Bytes{0x20, 0x22, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}), Bytes(d0, d0 + 8));
  EXPECT_EQ((Bytes{0x20, 0x23, 0x11, 0x14, 0x22, 0x13, 0x20, 0x00}), Bytes(d1, d1 + 8));
  EXPECT_TRUE(amp.Anomalies().empty()) << amp.Anomalies().front();
}

TEST_F(ServerSimTest, AmpFolderChangeAndName) {
  Use(DCU_DEV_AMP);
  dcusim::Amp amp;
  amp.AddFolder("SPORT");
  ReadyWith(amp);
  // Six bytes take the terminating zero along with the five letters.
  memcpy(Dev().area.fileReq.folderChangeName, "SPORT", 6);
  Dev().area.folderChangeStep = 1;
  Until(amp, [&] { return Dev().area.folderChangeStep == 0; });
  EXPECT_EQ(0, Dev().area.fileReq.folderChangeResult);
  EXPECT_EQ("SPORT", amp.Folder());
  EXPECT_EQ("SPORT", Name(Dev().area.fileReq.curFolderName));
  Dev().area.folderNameStep = 1;
  Until(amp, [&] { return Dev().area.folderNameStep == 0; });
  EXPECT_EQ("SPORT", Name(Dev().area.fileReq.curFolderName));
  EXPECT_TRUE(amp.Anomalies().empty()) << amp.Anomalies().front();
}

TEST_F(ServerSimTest, OdeticsLongIdOpenLoadsTheClip) {
  Use(DCU_DEV_ODETICS);
  PortSetup()[28] = 1;
  PortSetup()[25] = 5;
  PortSetup()[20] = 5;
  dcusim::Odetics od;
  od.AddClip("A_LONG_CLIP_NAME_01", 300);
  ReadyWith(od);
  StartOpen("A_LONG_CLIP_NAME_01");
  Until(od, [&] { return Dev().area.openStep == 0; });
  EXPECT_EQ(0, Dev().area.openResult);
  EXPECT_EQ("A_LONG_CLIP_NAME_01", od.LoadedName());
  EXPECT_TRUE(od.PresetDone());
  EXPECT_TRUE(od.Anomalies().empty()) << od.Anomalies().front();
}

TEST_F(ServerSimTest, DveousOpenRecallsTheEffect) {
  Use(DCU_DEV_DVEOUS);
  dcusim::Dveous dve;
  ReadyWith(dve);
  StartOpen("Effect file #42");
  Until(dve, [&] { return Dev().area.openStep == 0; });
  EXPECT_EQ(0, Dev().area.openResult);
  // The number comes out of the clip name, "#42" giving effect 42.
  EXPECT_EQ(42, dve.CurrentEffect());
}

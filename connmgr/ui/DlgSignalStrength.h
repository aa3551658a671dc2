// The detailed signal window (dialog 169 "Signal Strength"): the signal as
// five bars at a finer grain than the status bar's icons, in one picture
// static (1035). It exists only in the signal-strength mode Extended5Bars;
// the status bar makes it hidden, feeds it every signal value it sees and
// shows it on a double click of the signal pane. Closing only hides it.
// User-interface thread only.
#pragma once

#include "connmgr/ui/DlgBase.h"
#include "platform/ui/framework/CStatic.h"

constexpr UINT IDD_SIGNAL_STRENGTH = 169;

class CDlgSignalStrength : public CDlgBase {
 public:
  static constexpr int kWidth = 176;
  static constexpr int kHeight = 64;
  static constexpr int kPicture = 1035;

  explicit CDlgSignalStrength(CWnd* parent = nullptr) : CDlgBase(IDD_SIGNAL_STRENGTH, parent) {}
  ~CDlgSignalStrength() override;

  // Paints the bars of `level` (an rssi of 0 to 31; anything else shows no
  // bar) into `bitmap` (kWidth x kHeight); FALSE when no drawing context can
  // be had.
  static BOOL DrawBars(HBITMAP bitmap, int level);

  // Draws `level` into the window's picture (the bitmap is made on the first
  // call and kept); also before the window exists. Returns 1.
  BOOL SetLevel(int level);
  int GetLevel() const { return m_nLevel; }
  HBITMAP GetPicture() const { return m_hBitmap; }

  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnCancel() override;

 private:
  CStatic m_picture;
  HBITMAP m_hBitmap = nullptr;
  int m_nLevel = 0;
};

// The programming dialog in a real Windows process.
//
// A host as the driver meets it: its own main window, its own port dispatcher and menu items,
// VESK.dll loaded at run time. The host installs the menu and clicks the item on its main
// thread, which then runs the dialog's modal loop; a second thread plays the operator on the
// real window: checks its caption, frame, controls, fonts and tab order, steps the channel up to
// 3, clicks "Выключить кнопки на ТРК", closes with Esc, and on the second opening finds 3 again.
// The main thread then checks the wire and the INI file through the profile API.
//
// Run under wine with an X server (scripts/with-xvfb); writes dialog.bmp, a screenshot of the
// dialog, into the working directory. Exit status 0 when every check passed.
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vesk/VM30.h"
#include "platform/Cp1251.h"
#include "portkit/ExchangeTrace.h"
#include "portkit/HandlerSlots.h"

namespace {

// What the operator must see, as UTF-16.
constexpr wchar_t kFormCaption[] = L"Программирование настроек на VESK-01";
constexpr wchar_t kButton1[] = L"Включить кнопки на ТРК";
constexpr wchar_t kButton2[] = L"Выключить кнопки на ТРК";
constexpr wchar_t kButton3[] = L"Заблокировать СБРОС на ТРК";
constexpr wchar_t kLabel9[] = L"Com-порт БС";
constexpr wchar_t kClose[] = L"Закрыть";
constexpr auto kDispenserMenu = cp1251::Text("&ТРК");
constexpr auto kFileMenu = cp1251::Text("&Файл");
constexpr auto kMenuItem = cp1251::Text("Программирование параметров VESK-01");

constexpr DWORD kWaitMs = 60000;

std::mutex gReport;
int gPassed = 0;
int gFailed = 0;

void Check(bool Ok, const std::string& What) {
  std::lock_guard<std::mutex> g(gReport);
  (Ok ? gPassed : gFailed)++;
  std::printf("%s: %s\n", Ok ? "ok" : "FAIL", What.c_str());
  std::fflush(stdout);
}

std::string Utf8(const std::wstring& Text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, Text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, Text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Text(HWND Window) {
  wchar_t buf[512] = {};
  GetWindowTextW(Window, buf, 512);
  return buf;
}

std::wstring ClassOf(HWND Window) {
  wchar_t buf[128] = {};
  GetClassNameW(Window, buf, 128);
  return buf;
}

// A window's rectangle in its parent's client coordinates.
RECT RectIn(HWND Parent, HWND Window) {
  RECT r{};
  GetWindowRect(Window, &r);
  MapWindowPoints(HWND_DESKTOP, Parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string Describe(const RECT& R) {
  return std::to_string(R.left) + "," + std::to_string(R.top) + " " + std::to_string(R.right - R.left) + "x" +
         std::to_string(R.bottom - R.top);
}

// Polls until Done holds or the time is up.
bool WaitFor(const std::function<bool()>& Done, DWORD Ms = kWaitMs) {
  const DWORD start = GetTickCount();
  while (!Done()) {
    if (GetTickCount() - start > Ms) return false;
    Sleep(20);
  }
  return true;
}

// The host's port: every command succeeds and is recorded as its trace line; a read, which the
// dialog never makes, would get no reply.
class HostPort final : public portkit::HandlerSlots {
public:
  static constexpr int32_t kNoReply = 2;

  int32_t VESK_CALL QueryErrorCode(uint8_t) override { return 0; }
  void VESK_CALL ReportReplyState(uint8_t, uint8_t) override {}
  uint8_t VESK_CALL QueryLinkState(uint8_t) override { return 1; }
  void VESK_CALL ConfigureLine(uint8_t, int32_t, int32_t) override {}
  int32_t VESK_CALL Exchange(uint8_t Ch, uint8_t Ch2, uint8_t* Send, uint8_t SendLen, uint8_t*, uint8_t Wait,
                             uint8_t ReplyMax) override {
    portkit::ExchangeLine line = portkit::ExchangeLine::Of(Ch, Ch2, Send, SendLen, Wait, ReplyMax);
    return portkit::Traced(
        line, [&] { return ReplyMax > 0 ? kNoReply : 0; },
        [this](const portkit::ExchangeLine& Done) {
          std::lock_guard<std::mutex> g(Mutex);
          Lines.push_back(portkit::Format(Done));
        });
  }

  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(Mutex);
    return std::exchange(Lines, {});
  }

private:
  std::mutex Mutex;
  std::vector<std::string> Lines;
};

// The host's menu items.
class HostItem final : public TMenuItem {
public:
  explicit HostItem(std::string Text = {}) : Caption(std::move(Text)) {}
  int32_t VESK_CALL GetCount() override { return static_cast<int32_t>(Items.size()); }
  TMenuItem* VESK_CALL GetItem(int32_t Index) override { return Items.at(static_cast<std::size_t>(Index)).get(); }
  const char* VESK_CALL GetCaption() override { return Caption.c_str(); }
  void VESK_CALL SetCaption(const char* Text) override { Caption = Text; }
  void VESK_CALL SetHint(const char* Text) override { Hint = Text; }
  void VESK_CALL SetHelpContext(int32_t Value) override { HelpContext = Value; }
  void VESK_CALL SetShortCut(uint16_t Value) override { ShortCut = Value; }
  void VESK_CALL SetOnClick(TNotifyEvent Event) override { OnClick = Event; }

  HostItem& Add(std::string Text) {
    Items.push_back(std::make_unique<HostItem>(std::move(Text)));
    return *Items.back();
  }

  std::string Caption;
  std::string Hint;
  int32_t HelpContext = -1;
  uint16_t ShortCut = 0xFFFF;
  TNotifyEvent OnClick{nullptr, nullptr};
  std::vector<std::unique_ptr<HostItem>> Items;
};

TMenuItem* VESK_CALL CreateItem(TMenuItem* Parent, int32_t Index) {
  Check(Index == -1, "the creation function gets -1");
  return &static_cast<HostItem*>(Parent)->Add("");
}

// Writes the window as the screen shows it into a 24-bit BMP.
void SaveScreenshot(HWND Window, const char* Path) {
  RedrawWindow(Window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Sleep(500); // the X server shows what was drawn a moment later
  RECT r{};
  GetWindowRect(Window, &r);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h; // bottom-up, as a BMP file stores it
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  const bool copied = BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY) != 0;
  GdiFlush();
  const DWORD stride = static_cast<DWORD>((w * 3 + 3) & ~3);
  const DWORD imageSize = stride * static_cast<DWORD>(h);
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
  fh.bfSize = fh.bfOffBits + imageSize;
  std::ofstream out(Path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&fh), sizeof fh);
  out.write(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof bi.bmiHeader);
  out.write(static_cast<const char*>(bits), imageSize);
  Check(copied && out.good(), std::string("screenshot written to ") + Path);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

HWND FindDialog() {
  HWND w = FindWindowW(nullptr, kFormCaption);
  return w && IsWindowVisible(w) ? w : nullptr;
}

// The message box that a window's thread shows over it.
struct BoxSearch {
  HWND Owner;
  HWND Found;
};

BOOL CALLBACK FindBox(HWND Window, LPARAM Param) {
  auto* s = reinterpret_cast<BoxSearch*>(Param);
  if (GetWindow(Window, GW_OWNER) == s->Owner && ClassOf(Window) == L"#32770" && IsWindowVisible(Window))
    s->Found = Window;
  return s->Found == nullptr;
}

HWND MessageBoxOf(HWND Owner) {
  BoxSearch search{Owner, nullptr};
  EnumWindows(&FindBox, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

bool HasStaticText(HWND Window, const wchar_t* Wanted) {
  for (HWND c = GetWindow(Window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (lstrcmpiW(ClassOf(c).c_str(), L"Static") == 0 && Text(c) == Wanted) return true;
  return false;
}

struct Control {
  const wchar_t* Class;
  const wchar_t* Text; // nullptr: the spin edit's field
  RECT Rect;           // in client coordinates: left, top, right, bottom
  int FontHeight;      // the font's lfHeight
  bool Bold = false;   // the button font
  HWND Found = nullptr;
};

// Presses and releases a key on a control, as the keyboard would deliver it.
void Key(HWND Window, WPARAM Vk) {
  const UINT scan = MapVirtualKeyW(static_cast<UINT>(Vk), MAPVK_VK_TO_VSC);
  PostMessageW(Window, WM_KEYDOWN, Vk, static_cast<LPARAM>(1 | (scan << 16)));
  PostMessageW(Window, WM_KEYUP, Vk, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
}

HWND FocusOf(DWORD Thread) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(Thread, &info) ? info.hwndFocus : nullptr;
}

// The operator's first session: everything about the window, then a mode for channel 3.
void FirstSession(HWND Dialog, HWND Main, DWORD UiThread, HostPort& Port) {
  Check(Text(Dialog) == kFormCaption, "caption: " + Utf8(Text(Dialog)));
  Check(!IsWindowEnabled(Main), "the host's window is disabled while the dialog is open");
  Check(GetWindow(Dialog, GW_OWNER) == Main, "the dialog is owned by the host's window");

  RECT client{}, frame{};
  GetClientRect(Dialog, &client);
  GetWindowRect(Dialog, &frame);
  Check(client.right == 406 && client.bottom == 103, "client area " + Describe(client));
  Check(frame.left == 382 && frame.top == 315, "position " + Describe(frame));
  const LONG style = GetWindowLongW(Dialog, GWL_STYLE);
  const LONG exStyle = GetWindowLongW(Dialog, GWL_EXSTYLE);
  Check((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU) &&
            !(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) && (exStyle & WS_EX_DLGMODALFRAME),
        "fixed dialog border, no minimise or maximise box");

  Control controls[] = {
      {.Class = L"Button", .Text = kButton1, .Rect = {8, 8, 248, 33}, .FontHeight = -13, .Bold = true},
      {.Class = L"Button", .Text = kButton2, .Rect = {8, 40, 248, 65}, .FontHeight = -13, .Bold = true},
      {.Class = L"Button", .Text = kButton3, .Rect = {8, 72, 248, 97}, .FontHeight = -13, .Bold = true},
      {.Class = L"Static", .Text = kLabel9, .Rect = {264, 16, 328, 29}, .FontHeight = -11},
      {.Class = L"Edit", .Text = nullptr, .Rect = {336, 8, 393, 29}, .FontHeight = -11},
      {.Class = L"Button", .Text = kClose, .Rect = {320, 70, 395, 95}, .FontHeight = -11},
  };
  HWND spin = nullptr;
  for (HWND c = GetWindow(Dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (lstrcmpiW(ClassOf(c).c_str(), UPDOWN_CLASSW) == 0) spin = c;
    for (Control& e : controls)
      if (lstrcmpiW(ClassOf(c).c_str(), e.Class) == 0 && (e.Text == nullptr || Text(c) == e.Text)) e.Found = c;
  }
  for (Control& e : controls) {
    const std::string name = e.Text ? Utf8(e.Text) : "channel field";
    if (!e.Found) {
      Check(false, name + ": no such control");
      continue;
    }
    RECT r = RectIn(Dialog, e.Found);
    if (!e.Text && spin) {
      // The field and its up-down together take the spin edit's rectangle.
      RECT s = RectIn(Dialog, spin);
      Check(r.right == s.left && r.top == s.top && r.bottom == s.bottom,
            "up-down at " + Describe(s) + " right beside the field at " + Describe(r));
      UnionRect(&r, &r, &s);
    }
    Check(EqualRect(&r, &e.Rect), name + " at " + Describe(r));
    LOGFONTW lf{};
    auto font = reinterpret_cast<HFONT>(SendMessageW(e.Found, WM_GETFONT, 0, 0));
    GetObjectW(font, sizeof lf, &lf);
    Check(lstrcmpW(lf.lfFaceName, L"MS Sans Serif") == 0 && lf.lfHeight == e.FontHeight &&
              (lf.lfWeight >= FW_BOLD) == e.Bold,
          name + " font " + Utf8(lf.lfFaceName) + " " + std::to_string(lf.lfHeight) + " weight " +
              std::to_string(lf.lfWeight));
  }
  HWND button1 = controls[0].Found, button2 = controls[1].Found, button3 = controls[2].Found;
  HWND edit = controls[4].Found, close = controls[5].Found;
  Check(spin != nullptr, "the channel field has an up-down");
  if (!edit || !button2 || !spin) return;
  Check(Text(edit) == L"1", "the channel starts at 1, found " + Utf8(Text(edit)));
  Check((GetWindowLongW(edit, GWL_STYLE) & ES_RIGHT) != 0, "the channel is right-aligned");

  std::vector<HWND> tabs;
  HWND t = button1;
  for (int i = 0; i < 5 && t; ++i) {
    tabs.push_back(t);
    t = GetNextDlgTabItem(Dialog, t, FALSE);
  }
  tabs.push_back(t);
  Check(tabs == std::vector<HWND>{button1, button2, button3, edit, close, button1},
        "tab order Button1, Button2, Button3, Port, BitBtn1");
  Check(FocusOf(UiThread) == button1, "Button1 has the focus");

  SaveScreenshot(Dialog, "dialog.bmp");

  // Channel 0: the range error in the application's message box, nothing sent, the dialog
  // still open. The click is posted, as the message box runs inside it.
  Port.Take();
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"0"));
  PostMessageW(button1, BM_CLICK, 0, 0);
  HWND box = nullptr;
  Check(WaitFor([&] { return (box = MessageBoxOf(Dialog)) != nullptr; }, 10000), "an error box over the dialog");
  if (box) {
    Check(HasStaticText(box, L"Range check error"), "the box says \"Range check error\"");
    Check(Text(box) == L"VESK host", "the box is titled as the host application: " + Utf8(Text(box)));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    Check(WaitFor([&] { return !IsWindow(box); }, 10000), "the box closes");
  }
  Check(Port.Take().empty(), "channel 0 sends nothing");
  Check(IsWindowVisible(Dialog) != FALSE, "the dialog stays open after the error");
  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"1"));

  // Tab to the channel field, then one step up with the arrow key: 1 + 2.
  for (int i = 0; i < 3; ++i) {
    HWND from = FocusOf(UiThread);
    Key(from ? from : button1, VK_TAB);
    WaitFor([&] { return FocusOf(UiThread) != from; }, 5000);
  }
  Check(FocusOf(UiThread) == edit, "three Tabs reach the channel field");
  Key(edit, VK_UP);
  Check(WaitFor([&] { return Text(edit) == L"3"; }, 5000), "the up arrow steps the channel to " + Utf8(Text(edit)));

  Port.Take();
  SendMessageW(button2, BM_CLICK, 0, 0);
  Check(Port.Take() == std::vector<std::string>{"ch03 > 30", "ch03 > 70"}, "Button2 sends reset and 0x70 to channel 3");
  Check(IsWindowVisible(Dialog) != FALSE, "the dialog stays open after a button");

  HWND focus = FocusOf(UiThread);
  Key(focus ? focus : button2, VK_ESCAPE);
  Check(WaitFor([&] { return !IsWindow(Dialog); }, 10000), "Esc closes the dialog");
}

void SecondSession(HWND Dialog, DWORD UiThread) {
  HWND edit = FindWindowExW(Dialog, nullptr, L"Edit", nullptr);
  Check(edit && Text(edit) == L"3", "reopened with channel " + (edit ? Utf8(Text(edit)) : std::string("?")));
  HWND focus = FocusOf(UiThread);
  Key(focus ? focus : Dialog, VK_ESCAPE);
  Check(WaitFor([&] { return !IsWindow(Dialog); }, 10000), "Esc closes the reopened dialog");
}

void Operator(HWND Main, DWORD UiThread, HostPort& Port) {
  for (int session = 1; session <= 2; ++session) {
    HWND dialog = nullptr;
    if (!WaitFor([&] { return (dialog = FindDialog()) != nullptr; })) {
      Check(false, "dialog " + std::to_string(session) + " appears");
      return;
    }
    if (session == 1)
      FirstSession(dialog, Main, UiThread, Port);
    else
      SecondSession(dialog, UiThread);
    // Whatever failed, the host's thread must get out of the modal loop.
    if (IsWindow(dialog)) {
      PostMessageW(dialog, WM_CLOSE, 0, 0);
      WaitFor([&] { return !IsWindow(dialog); }, 10000);
    }
  }
}

} // namespace

int main() {
  // A first opening: nothing stored for the dialog, channel 3 without a mode.
  WritePrivateProfileStringA("VESK01", nullptr, nullptr, "Cnf.ini");
  WritePrivateProfileStringA("VESK", "Mode3", nullptr, "cnf.INI");

  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VeskDialogHost";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  RegisterClassW(&wc);
  HWND main = CreateWindowW(L"VeskDialogHost", L"VESK host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 360, 240, nullptr,
                            nullptr, wc.hInstance, nullptr);
  Check(main != nullptr, "host window");

  HMODULE lib = LoadLibraryW(L"VESK.dll");
  Check(lib != nullptr, "VESK.dll loads");
  if (!lib) return 1;
  auto getVM30 = reinterpret_cast<GetVM30Proc>(reinterpret_cast<void (*)()>(GetProcAddress(lib, "GetVM30")));
  Check(getVM30 != nullptr, "GetVM30 found");
  if (!getVM30) return 1;

  HostPort port;
  TVM30* driver = getVM30(0, main, &port);
  HostItem root;
  root.Add(kFileMenu.str());
  root.Add(kDispenserMenu.str());
  driver->InstallMenu(&root, &CreateItem);
  Check(root.Items[0]->Items.empty() && root.Items[1]->Items.size() == 1, "one item, under \"&ТРК\"");
  if (root.Items[1]->Items.size() != 1) return 1;
  HostItem& item = *root.Items[1]->Items[0];
  Check(item.Caption == kMenuItem.str() && item.Hint == kMenuItem.str() && item.HelpContext == 0 &&
            item.ShortCut == 0 && item.OnClick.Code && item.OnClick.Data == driver,
        "the item's caption, hint, help context, shortcut and click handler");
  port.Take();

  std::thread op(Operator, main, GetCurrentThreadId(), std::ref(port));
  for (int i = 0; i < 2; ++i) {
    try {
      item.OnClick.Code(item.OnClick.Data, &item);
    } catch (const std::exception& e) {
      Check(false, std::string("the dialog raised ") + e.what());
    }
  }
  op.join();

  Check(port.Take().empty(), "closing the dialog sends nothing");
  Check(IsWindowEnabled(main) != FALSE, "the host's window is enabled again");
  Check(GetPrivateProfileIntA("VESK", "Mode3", -1, "cnf.INI") == 0, "Mode3=0 in the Windows directory's cnf.INI");
  Check(GetPrivateProfileIntA("VESK01", "Port_Value", -1, "Cnf.ini") == 3, "Port_Value=3 in section VESK01");

  delete driver;
  FreeLibrary(lib);
  DestroyWindow(main);
  std::printf("dialog host: %d checks passed, %d failed\n", gPassed, gFailed);
  return gFailed == 0 ? 0 : 1;
}

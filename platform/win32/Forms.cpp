// Forms as real windows: a top-level window owned by the host's application window, with the
// standard button, static and edit controls and an up-down control beside the spin edit's field.
// Texts reach the windows as UTF-16 converted from 1251, so they show right whatever the
// system's code page. The modal loop disables the host's window while the form runs and enables
// it again on every path; Tab, Esc and Enter work as in a dialog box.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/Application.h"
#include "vesk/Exceptions.h"
#include "platform/Forms.h"

namespace plat {
namespace {

constexpr wchar_t kFormClass[] = L"VeskForm";
constexpr int kFirstControlId = 100;

std::wstring Wide(std::string_view Text1251) {
  if (Text1251.empty()) return {};
  const int size = static_cast<int>(Text1251.size());
  const int n = MultiByteToWideChar(1251, 0, Text1251.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(1251, 0, Text1251.data(), size, out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& Text) {
  if (Text.empty()) return {};
  const int size = static_cast<int>(Text.size());
  const int n = WideCharToMultiByte(1251, 0, Text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(1251, 0, Text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WindowText(HWND Window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(Window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// This library's module: the window class belongs to it.
HINSTANCE ThisModule() {
  static const char marker = 0;
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&marker), &module);
  return module;
}

int SysColorIndex(TSysColor Color) { return Color == TSysColor::BtnFace ? COLOR_BTNFACE : COLOR_WINDOWTEXT; }

LRESULT CALLBACK FormProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);

// The window class of forms, registered for the run and removed after it, so that nothing of
// the library stays behind in the process when it is unloaded.
class TFormClass {
public:
  TFormClass() : Module(ThisModule()) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &FormProc;
    wc.hInstance = Module;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kFormClass;
    Registered = RegisterClassExW(&wc) != 0;
    // A form opened from a form's handler finds the class registered by the outer run.
    if (!Registered && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      throw Exception("Cannot register the form window class: error " + std::to_string(GetLastError()));
  }
  ~TFormClass() {
    if (Registered) UnregisterClassW(kFormClass, Module);
  }
  TFormClass(const TFormClass&) = delete;
  TFormClass& operator=(const TFormClass&) = delete;

  HINSTANCE Module;

private:
  bool Registered = false;
};

// The fonts of one run, each made once and deleted with the run.
class TFonts {
public:
  ~TFonts() {
    for (auto& f : Made) DeleteObject(f.second);
  }
  HFONT Get(const TFont& Font) {
    for (auto& f : Made)
      if (f.first.Name == Font.Name && f.first.Height == Font.Height && f.first.Bold == Font.Bold) return f.second;
    LOGFONTW lf{};
    lf.lfHeight = -Font.Height; // character height, as the form's font height means
    lf.lfWeight = Font.Bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    std::wstring face = Wide(Font.Name).substr(0, LF_FACESIZE - 1);
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    if (font == nullptr)
      font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    else
      Made.emplace_back(Font, font);
    return font;
  }

private:
  std::vector<std::pair<TFont, HFONT>> Made;
};

// The host's window, disabled while a form runs and enabled again when the run ends.
class TOwnerDisabled {
public:
  explicit TOwnerDisabled(HWND Owner) : Window(Owner), WasEnabled(Owner && IsWindowEnabled(Owner)) {
    if (WasEnabled) EnableWindow(Window, FALSE);
  }
  ~TOwnerDisabled() {
    if (WasEnabled) EnableWindow(Window, TRUE);
  }
  TOwnerDisabled(const TOwnerDisabled&) = delete;
  TOwnerDisabled& operator=(const TOwnerDisabled&) = delete;

private:
  HWND Window;
  bool WasEnabled;
};

struct TChild {
  TControl* Control;
  HWND Window;
  HWND Spin; // the up-down beside a spin edit's field
};

// One modal run of a form: its windows and the state of the loop.
class TWindowRun {
public:
  explicit TWindowRun(TForm& F) : Form(F) {}
  ~TWindowRun() {
    if (Window) DestroyWindow(Window);
  }
  TWindowRun(const TWindowRun&) = delete;
  TWindowRun& operator=(const TWindowRun&) = delete;

  void Create(HINSTANCE Module, HWND Owner);
  void Show();
  void Loop();
  LRESULT Handle(HWND Self, UINT Msg, WPARAM WParam, LPARAM LParam);

  TForm& Form;
  HWND Window = nullptr;
  std::exception_ptr Pending; // an error that ends the run, raised again after it

private:
  HWND CreateChild(DWORD ExStyle, const wchar_t* Class, const std::wstring& Text, DWORD Style, int X, int Y, int W,
                   int H, int Id);
  TChild* Find(HWND Child);
  void SpinStep(TChild& Child, int Delta);
  void DrawBitBtn(const DRAWITEMSTRUCT& Item);

  HINSTANCE Module = nullptr;
  TFonts Fonts;
  std::vector<TChild> Children;
  HWND LastFocus = nullptr;
  bool SettingText = false;
};

thread_local TWindowRun* tCurrentRun = nullptr;

LRESULT CALLBACK FormProc(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(LParam);
    auto* run = static_cast<TWindowRun*>(create->lpCreateParams);
    run->Window = Window;
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(run));
  }
  auto* run = reinterpret_cast<TWindowRun*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (run == nullptr) return DefWindowProcW(Window, Msg, WParam, LParam);
  // No exception may pass through the system's frames: the run raises it again when it ends.
  try {
    return run->Handle(Window, Msg, WParam, LParam);
  } catch (...) {
    if (!run->Pending) run->Pending = std::current_exception();
    return 0;
  }
}

HWND TWindowRun::CreateChild(DWORD ExStyle, const wchar_t* Class, const std::wstring& Text, DWORD Style, int X, int Y,
                             int W, int H, int Id) {
  HWND child = CreateWindowExW(ExStyle, Class, Text.c_str(), WS_CHILD | WS_VISIBLE | Style, X, Y, W, H, Window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Module, nullptr);
  if (child == nullptr) throw Exception("Cannot create a control: error " + std::to_string(GetLastError()));
  return child;
}

void TWindowRun::Create(HINSTANCE Mod, HWND Owner) {
  Module = Mod;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  DWORD exStyle = WS_EX_CONTROLPARENT;
  if (Form.BorderStyle == TFormBorderStyle::Dialog)
    exStyle |= WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
  else
    style |= WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  RECT frame{0, 0, Form.ClientWidth, Form.ClientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  if (!CreateWindowExW(exStyle, kFormClass, Wide(Form.Caption).c_str(), style, Form.Left, Form.Top,
                       frame.right - frame.left, frame.bottom - frame.top, Owner, nullptr, Module, this))
    throw Exception("Cannot create the form window: error " + std::to_string(GetLastError()));
  // The frame may differ from what the system predicted (themes, a window manager): correct the
  // size so the client area is exactly the form's.
  RECT client{};
  GetClientRect(Window, &client);
  const int dw = Form.ClientWidth - client.right;
  const int dh = Form.ClientHeight - client.bottom;
  if (dw != 0 || dh != 0)
    SetWindowPos(Window, nullptr, 0, 0, frame.right - frame.left + dw, frame.bottom - frame.top + dh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(Window, WM_SETFONT, reinterpret_cast<WPARAM>(Fonts.Get(Form.Font)), FALSE);

  // Children in tab order, the others after them: the dialog keys walk the windows in this order.
  std::vector<TControl*> order = Form.Controls();
  std::stable_sort(order.begin(), order.end(), [](TControl* a, TControl* b) {
    auto key = [](TControl* c) { return c->TabOrder < 0 ? INT32_MAX : c->TabOrder; };
    return key(a) < key(b);
  });
  int nextId = kFirstControlId;
  bool cancelTaken = false;
  for (TControl* c : order) {
    const DWORD tab = c->TabOrder >= 0 ? WS_TABSTOP : 0;
    TChild child{c, nullptr, nullptr};
    if (auto* button = dynamic_cast<TButton*>(c)) {
      // The cancel button gets the identifier that the Esc key sends.
      int id = nextId++;
      if (button->Cancel && !cancelTaken) {
        id = IDCANCEL;
        cancelTaken = true;
      }
      // A bitmap button draws its glyph itself.
      auto* bitBtn = dynamic_cast<TBitBtn*>(button);
      const DWORD kind = bitBtn && bitBtn->Kind() != TBitBtnKind::Custom ? BS_OWNERDRAW : BS_PUSHBUTTON;
      child.Window =
          CreateChild(0, L"BUTTON", Wide(button->Caption), tab | kind, c->Left, c->Top, c->Width, c->Height, id);
    } else if (auto* label = dynamic_cast<TLabel*>(c)) {
      child.Window =
          CreateChild(0, L"STATIC", Wide(label->Caption), SS_LEFT, c->Left, c->Top, c->Width, c->Height, nextId++);
    } else if (auto* spin = dynamic_cast<TRxSpinEdit*>(c)) {
      const DWORD align = spin->Alignment == TAlignment::RightJustify ? ES_RIGHT
                          : spin->Alignment == TAlignment::Center     ? ES_CENTER
                                                                      : ES_LEFT;
      // The field and its up-down share the control's rectangle, the up-down at the right.
      const int spinWidth = std::min(GetSystemMetrics(SM_CXVSCROLL), c->Width / 2);
      child.Window = CreateChild(WS_EX_CLIENTEDGE, L"EDIT", Wide(spin->ValueText()), tab | ES_AUTOHSCROLL | align,
                                 c->Left, c->Top, c->Width - spinWidth, c->Height, nextId++);
      child.Spin = CreateChild(0, UPDOWN_CLASSW, L"", UDS_ARROWKEYS | UDS_NOTHOUSANDS, c->Left + c->Width - spinWidth,
                               c->Top, spinWidth, c->Height, nextId++);
      SendMessageW(child.Spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(child.Window), 0);
      // Some up-down versions move themselves and the field when they get their buddy.
      SetWindowPos(child.Window, nullptr, c->Left, c->Top, c->Width - spinWidth, c->Height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      SetWindowPos(child.Spin, nullptr, c->Left + c->Width - spinWidth, c->Top, spinWidth, c->Height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      // The up-down only reports the steps; the value lives in the model and has no bounds.
      SendMessageW(child.Spin, UDM_SETRANGE32, 0, 100);
      SendMessageW(child.Spin, UDM_SETPOS32, 0, 50);
      UDACCEL step{0, 1};
      SendMessageW(child.Spin, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
    } else {
      continue;
    }
    SendMessageW(child.Window, WM_SETFONT, reinterpret_cast<WPARAM>(Fonts.Get(c->EffectiveFont())), FALSE);
    Children.push_back(child);
  }
}

void TWindowRun::Show() {
  ShowWindow(Window, SW_SHOWNORMAL);
  UpdateWindow(Window);
  for (const TChild& c : Children)
    if (c.Control->TabOrder >= 0) {
      SetFocus(c.Window);
      break;
    }
}

void TWindowRun::Loop() {
  MSG msg;
  while (Form.ModalResult == TModalResult::None && !Pending && Window) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The application is quitting: end the run and leave the request for the host's loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got == -1) break;
    if (!IsDialogMessageW(Window, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

TChild* TWindowRun::Find(HWND Child) {
  for (TChild& c : Children)
    if (c.Window == Child || c.Spin == Child) return &c;
  return nullptr;
}

void TWindowRun::SpinStep(TChild& Child, int Delta) {
  auto* spin = static_cast<TRxSpinEdit*>(Child.Control);
  spin->Step(Delta > 0 ? 1 : -1);
  SettingText = true;
  SetWindowTextW(Child.Window, Wide(spin->ValueText()).c_str());
  SettingText = false;
}

// A push button with the glyph of its kind left of the caption, both centred: for the cancel
// kind a red cross. The focused button gets the dark frame of the default button.
void TWindowRun::DrawBitBtn(const DRAWITEMSTRUCT& Item) {
  HDC dc = Item.hDC;
  RECT r = Item.rcItem;
  const bool pushed = (Item.itemState & ODS_SELECTED) != 0;
  const bool focused = (Item.itemState & ODS_FOCUS) != 0;
  if (focused) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED | DFCS_FLAT : 0));
  if (pushed) OffsetRect(&r, 1, 1);

  const std::wstring text = WindowText(Item.hwndItem);
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  constexpr int kGlyph = 10;
  constexpr int kSpacing = 4;
  const int left = r.left + (r.right - r.left - (kGlyph + kSpacing + extent.cx)) / 2;
  const int top = r.top + (r.bottom - r.top - kGlyph) / 2;

  HPEN pen = CreatePen(PS_SOLID, 2, RGB(192, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  MoveToEx(dc, left + 1, top + 1, nullptr);
  LineTo(dc, left + kGlyph - 1, top + kGlyph - 1);
  MoveToEx(dc, left + kGlyph - 2, top + 1, nullptr);
  LineTo(dc, left, top + kGlyph - 1);
  SelectObject(dc, oldPen);
  DeleteObject(pen);

  RECT textRect{left + kGlyph + kSpacing, r.top, r.right, r.bottom};
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor((Item.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  if (focused) {
    RECT f = r;
    InflateRect(&f, -3, -3);
    DrawFocusRect(dc, &f);
  }
}

LRESULT TWindowRun::Handle(HWND Self, UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
  case WM_COMMAND: {
    const int id = LOWORD(WParam);
    const int code = HIWORD(WParam);
    TChild* child = Find(reinterpret_cast<HWND>(LParam));
    if (child == nullptr && id == IDCANCEL) {
      Form.CancelKey();
    } else if (child == nullptr && id == IDOK) {
      // Enter on a button that draws itself: the system leaves the press to us.
      if (TChild* focused = Find(GetFocus()))
        if (auto* button = dynamic_cast<TButton*>(focused->Control)) Form.Press(*button);
    } else if (child && code == BN_CLICKED) {
      if (auto* button = dynamic_cast<TButton*>(child->Control)) Form.Press(*button);
    } else if (child && code == EN_CHANGE && !SettingText) {
      static_cast<TRxSpinEdit*>(child->Control)->SetValueText(Narrow(WindowText(child->Window)));
    }
    return 0;
  }
  case WM_NOTIFY: {
    auto* header = reinterpret_cast<NMHDR*>(LParam);
    if (header->code == UDN_DELTAPOS) {
      if (TChild* child = Find(header->hwndFrom)) {
        SpinStep(*child, reinterpret_cast<NMUPDOWN*>(LParam)->iDelta);
        return TRUE; // the up-down keeps its own position
      }
    }
    break;
  }
  case WM_DRAWITEM: {
    auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(LParam);
    if (item->CtlType == ODT_BUTTON && Find(item->hwndItem)) {
      DrawBitBtn(*item);
      return TRUE;
    }
    break;
  }
  case WM_CTLCOLORSTATIC: {
    TChild* child = Find(reinterpret_cast<HWND>(LParam));
    if (child && dynamic_cast<TLabel*>(child->Control)) {
      auto dc = reinterpret_cast<HDC>(WParam);
      SetTextColor(dc, GetSysColor(SysColorIndex(child->Control->EffectiveFont().Color)));
      SetBkColor(dc, GetSysColor(SysColorIndex(Form.Color)));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(SysColorIndex(Form.Color)));
    }
    break;
  }
  case WM_ERASEBKGND: {
    RECT r;
    GetClientRect(Self, &r);
    FillRect(reinterpret_cast<HDC>(WParam), &r, GetSysColorBrush(SysColorIndex(Form.Color)));
    return 1;
  }
  case WM_ACTIVATE:
    // Focus goes back to the control that had it when the form was left.
    if (LOWORD(WParam) == WA_INACTIVE) {
      HWND focus = GetFocus();
      if (focus && IsChild(Window, focus)) LastFocus = focus;
    } else if (LastFocus && IsWindow(LastFocus)) {
      SetFocus(LastFocus);
      return 0;
    }
    break;
  case WM_CLOSE:
    Form.Close();
    return 0;
  case WM_NCDESTROY:
    // Destroyed from outside (the owner went away): the run ends.
    Window = nullptr;
    if (Form.ModalResult == TModalResult::None) Form.Close();
    break;
  default:
    break;
  }
  return DefWindowProcW(Self, Msg, WParam, LParam);
}

class TWin32BackEnd final : public TFormBackEnd {
public:
  void RunModal(TForm& Form) override {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    HWND owner = static_cast<HWND>(Application.Handle.load());
    if (owner && !IsWindow(owner)) owner = nullptr;

    // Destroyed in reverse: the owner is enabled before the form's windows go (so it gets the
    // activation back), and the class goes after them.
    TFormClass windowClass;
    TWindowRun run(Form);
    struct CurrentRun {
      TWindowRun* Saved;
      ~CurrentRun() { tCurrentRun = Saved; }
    } current{std::exchange(tCurrentRun, &run)};
    run.Create(windowClass.Module, owner);
    TOwnerDisabled disabled(owner);
    run.Show();
    run.Loop();
    if (run.Pending) std::rethrow_exception(run.Pending);
  }

  void ShowError(TForm&, const std::exception& Error) override {
    // Titled as the host application is, as its own error display would be.
    std::wstring title;
    if (auto app = static_cast<HWND>(Application.Handle.load()); app && IsWindow(app)) title = WindowText(app);
    HWND owner = tCurrentRun ? tCurrentRun->Window : nullptr;
    MessageBoxW(owner, Wide(Error.what()).c_str(), title.c_str(), MB_OK | MB_ICONERROR);
  }
};

} // namespace

TFormBackEnd& PlatformFormBackEnd() {
  static TWin32BackEnd windows;
  return windows;
}

} // namespace plat

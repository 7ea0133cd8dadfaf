/* The start of a program for the Microsoft target without an MSVC installation: what its C
 * runtime's startup does for main (its arguments from msvcrt.dll, exit with main's result), and
 * the floating-point marker that the compiler's objects ask for. Before main it checks that
 * VESK.lib imports the driver's factories from VESK.dll: each imported address is the one the
 * DLL's export table gives (GetProcAddress). */
typedef struct {
  int new_mode;
} startup_info;
__declspec(dllimport) int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int wildcards,
                                                startup_info* info);
__declspec(dllimport) void __cdecl exit(int code);
__declspec(dllimport) int __cdecl printf(const char* format, ...);
__declspec(dllimport) void* __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
/* The factories as vesk/VM30.h declares them (a C host needs no more than their addresses). */
__declspec(dllimport) void* __stdcall GetVM30(int unused, void* app, void* port);
__declspec(dllimport) void* __stdcall GetDriver25(int unused, void* app, void* port, int, int, int, int, int);

int _fltused = 0x9875;
int __cdecl main(int argc, char** argv);

static int imported(const char* name, void* address) {
  void* exported = GetProcAddress(GetModuleHandleA("VESK.dll"), name);
  printf("%s through VESK.lib: %s\n", name,
         exported && exported == address ? "VESK.dll's export" : "NOT VESK.dll's export");
  return exported && exported == address;
}

void __cdecl mainCRTStartup(void) {
  int argc;
  char** argv;
  char** env;
  startup_info info = {0};
  if (!imported("GetVM30", (void*)GetVM30) || !imported("GetDriver25", (void*)GetDriver25)) exit(3);
  if (__getmainargs(&argc, &argv, &env, 0, &info) != 0) exit(4);
  exit(main(argc, argv));
}

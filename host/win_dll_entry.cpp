// The entry point of the Windows DLLs (the effect module and the frei0r
// filter), in place of the MinGW runtime's own, which it wraps.
//
// When the process is terminating (DLL_PROCESS_DETACH with a non-null
// lpReserved), every other thread has already been killed wherever it was,
// possibly holding a lock of the C or threading runtime. Running the
// runtime's teardown then (the atexit table, static destructors, thread-key
// cleanup) could wait for ever on such a lock and hang the host at quit. The
// process's memory and handles go away with it anyway, so nothing is done,
// as the system's guidance for DLLs advises. On FreeLibrary (null lpReserved)
// the other threads are alive and the runtime tears down as usual; every
// other notification goes to the runtime unchanged.
#include <windows.h>

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

// Named by the linker's --entry option; not exported.
extern "C" BOOL WINAPI QbDllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) return TRUE;
  return DllMainCRTStartup(instance, reason, reserved);
}

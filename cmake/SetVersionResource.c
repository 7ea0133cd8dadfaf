/* The build's own tool: gives a DLL made elsewhere (the C++ runtime DLLs the zip ships) the
 * resources of a compiled resource file, in place of those it has, through the Win32 resource
 * update calls (under wine off Windows), and checks that the DLL read back holds them.
 * cmake/ShippedRuntime.cmake runs it.
 *   set-version-resource DLL RES    RES: windres -O res output, resources named by number */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static DWORD word_at(const unsigned char* p) { return (DWORD)p[0] | (DWORD)p[1] << 8; }
static DWORD dword_at(const unsigned char* p) { return word_at(p) | word_at(p + 2) << 16; }

static unsigned char* read_all(const char* path, long* size) {
  unsigned char* data = NULL;
  FILE* f = fopen(path, "rb");
  if (f && fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
      (data = malloc((size_t)*size)) != NULL && fread(data, 1, (size_t)*size, f) != (size_t)*size) {
    free(data);
    data = NULL;
  }
  if (f) fclose(f);
  return data;
}

/* Each entry of RES: data size, header size, type and name (0xFFFF and a number each), data
 * version, memory flags, language, version, characteristics; then its data, to a multiple of 4.
 * Calls each(entry, header size, data size) for every entry with data; 0 on a broken file. */
typedef int (*entry_fn)(void* context, const unsigned char* entry, DWORD header_size, DWORD data_size);
static int for_each_entry(const unsigned char* res, long size, entry_fn each, void* context) {
  long at = 0;
  while (at + 32 <= size) {
    const unsigned char* entry = res + at;
    DWORD data_size = dword_at(entry), header_size = dword_at(entry + 4);
    if (header_size < 32 || at + (long)header_size + (long)data_size > size || word_at(entry + 8) != 0xFFFF ||
        word_at(entry + 12) != 0xFFFF) {
      fprintf(stderr, "set-version-resource: a broken entry, or one named by text, at %ld\n", at);
      return 0;
    }
    if (data_size > 0 && !each(context, entry, header_size, data_size)) return 0;
    at += (long)((header_size + data_size + 3) & ~3u);
  }
  return 1;
}
#define TYPE(entry) MAKEINTRESOURCEA(word_at((entry) + 10))
#define NAME(entry) MAKEINTRESOURCEA(word_at((entry) + 14))
#define LANGUAGE(entry) ((WORD)word_at((entry) + 22))

static int write_entry(void* update, const unsigned char* entry, DWORD header_size, DWORD data_size) {
  if (UpdateResourceA(update, TYPE(entry), NAME(entry), LANGUAGE(entry), (void*)(entry + header_size), data_size))
    return 1;
  fprintf(stderr, "set-version-resource: UpdateResource failed (%lu)\n", GetLastError());
  return 0;
}

/* The DLL read back holds each resource whole: an update whose section could not grow (it is
 * not the file's last) may end up cut (cmake/ShippedRuntime.cmake removes such a section first). */
static int check_entry(void* module, const unsigned char* entry, DWORD header_size, DWORD data_size) {
  HRSRC found = FindResourceExA(module, TYPE(entry), NAME(entry), LANGUAGE(entry));
  HGLOBAL loaded = found ? LoadResource(module, found) : NULL;
  const void* data = loaded ? LockResource(loaded) : NULL;
  if (data && SizeofResource(module, found) == data_size && memcmp(data, entry + header_size, data_size) == 0) return 1;
  fprintf(stderr, "set-version-resource: the DLL read back lacks resource %u or holds it cut\n",
          (unsigned)word_at(entry + 10));
  return 0;
}

int main(int argc, char** argv) {
  unsigned char* res;
  long size = 0;
  HANDLE update;
  HMODULE module;
  int ok;
  if (argc != 3) {
    fprintf(stderr, "usage: set-version-resource DLL RES\n");
    return 2;
  }
  if ((res = read_all(argv[2], &size)) == NULL) {
    fprintf(stderr, "set-version-resource: cannot read %s\n", argv[2]);
    return 1;
  }
  /* TRUE: the DLL's own resources go; a version resource of another language would stay beside
   * the new one. */
  if ((update = BeginUpdateResourceA(argv[1], TRUE)) == NULL) {
    fprintf(stderr, "set-version-resource: %s: BeginUpdateResource failed (%lu)\n", argv[1], GetLastError());
    return 1;
  }
  if (!for_each_entry(res, size, write_entry, update)) return 1;
  if (!EndUpdateResourceA(update, FALSE)) {
    fprintf(stderr, "set-version-resource: %s: EndUpdateResource failed (%lu)\n", argv[1], GetLastError());
    return 1;
  }
  /* As an image: what lies past a section's size in the file is not part of it. */
  if ((module = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) == NULL) {
    fprintf(stderr, "set-version-resource: %s: cannot be read back (%lu)\n", argv[1], GetLastError());
    return 1;
  }
  ok = for_each_entry(res, size, check_entry, module);
  FreeLibrary(module);
  free(res);
  return ok ? 0 : 1;
}

#pragma once

// Redirects one of a program's own imports for as long as an object lives: how
// a test makes a system call answer as an older system, or a console that
// refuses a mode, would. Only the calling program's import table changes, so
// the system's DLLs and the C runtime keep the real functions.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillet::testing {

/// Points this program's import of `function` from `dll` at `replacement` while
/// it lives; a missing import ends the program, since the test would prove nothing.
class ImportPatch {
  public:
    ImportPatch(const char* dll, const char* function, void* replacement) {
        auto* base = reinterpret_cast<unsigned char*>(::GetModuleHandleW(nullptr));
        const auto* nt =
            reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
        const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name;
             ++entry) {
            if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) {
                continue;
            }
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                    continue;
                }
                const auto* named = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) == 0) {
                    slot_ = reinterpret_cast<void**>(&slots->u1.Function);
                    original_ = *slot_;
                    write(replacement);
                    return;
                }
            }
        }
        std::fprintf(stderr, "FAIL this program does not import %s from %s\n", function, dll);
        std::abort();
    }
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    ~ImportPatch() {
        if (slot_ != nullptr) {
            write(original_);
        }
    }
    /// What the import pointed at before: calling the function by its name
    /// would come back to the replacement.
    template <typename Function> Function original() const { return reinterpret_cast<Function>(original_); }

  private:
    void write(void* value) {
        DWORD protection = 0;
        ::VirtualProtect(slot_, sizeof value, PAGE_READWRITE, &protection);
        *slot_ = value;
        ::VirtualProtect(slot_, sizeof value, protection, &protection);
    }

    void** slot_ = nullptr;
    void* original_ = nullptr;
};

} // namespace quillet::testing

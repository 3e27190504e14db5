// Configuration and phrase files: both are lines of name = "value" read
// through the file layer. The bytes are loaded into a table with a row of
// every type, and read as a phrase table whose phrases are then looked up.
#include "Base.h"
#include "fuzz_common.h"

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

int funcCalls = 0;
int onFunc(const char *value)
{
    funcCalls += value ? static_cast<int>(strlen(value)) : 0;
    return 0;
}

} // namespace

QV_FUZZ_TARGET(fuzzConfig)
{
    std::string path = qvfuzz::writeScratch("input.cfg", data, size);
    if (path.empty())
        return 0;

    int flag = 0, number = 0, dependOn = 1;
    float real = 0.0f;
    char *text = nullptr;
    SYS_CFG_t table[] = {
        {"flag", &flag, CFG_BOOL, nullptr},
        {"number", &number, CFG_INT, &dependOn},
        {"real", &real, CFG_FLOAT, nullptr},
        {"text", &text, CFG_STR, nullptr},
        {"func", reinterpret_cast<void *>(onFunc), CFG_FUNC, nullptr},
        {"", &number, CFG_INT, nullptr},
        {nullptr, nullptr, 0, nullptr},
    };
    if (SYS_CfgLoad(path.c_str(), table) == 0) {
        std::string saved = qvfuzz::scratchDir() + "saved.cfg";
        SYS_CfgSave(saved.c_str(), table);
        SYS_CfgLoad(saved.c_str(), table); // what was written reads back
    }
    SYS_MemFree(text);

    // Phrase files are looked for in the program's directory; an absolute
    // name keeps the scratch file where it is only if the layer takes it, so
    // the file is written next to the program as well.
    char *sysPath = SYS_PathGet(PATH_SYSDIR, "qvfuzz-phrases.txt");
    if (sysPath) {
        FILE *f = fopen(sysPath, "wb");
        if (f) {
            if (size)
                fwrite(data, 1, size, f);
            fclose(f);
            SYS_List_t *table2 = SYS_LangSetFile("qvfuzz-phrases.txt");
            if (table2) {
                for (SYS_List_t *n = table2; n; n = n->next) {
                    SYS_Lang_t *rec = static_cast<SYS_Lang_t *>(n->data);
                    SYS_LangGetPhrase(table2, rec->id);
                }
                SYS_LangGetPhrase(table2, "no such phrase");
                SYS_LangDestroy(table2);
            }
            remove(sysPath);
        }
        SYS_MemFree(sysPath);
    }
    return 0;
}

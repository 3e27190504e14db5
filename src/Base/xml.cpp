// XML reader: tags by angle brackets, double-quoted attributes, three
// callbacks. Reads the switch "debug-xml" (through the log's dbg_xml).
//
// The whole input is one zero-terminated buffer; every scan stops at its
// terminator, so a tag or a quote that never closes simply ends the parse or
// the attribute list.
#include "Base.h"

#include <string.h>

namespace {

#define XML_LOG(fmt, ...)      SYS_DBG(SYS_DBGLEVEL(dbg_xml), "[xml]", fmt __VA_OPT__(, ) __VA_ARGS__)
#define XML_MEMGET(size, info) _SYS_MemGet((size), SYS_FILE_BASE, __LINE__, (info))
#define XML_MEMFREE(pp)        _SYS_MemFree((pp), SYS_FILE_BASE, __LINE__)

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void freeAttributes(SYS_XML_t *xml)
{
    for (int i = 0; i < xml->num; i++) {
        if (xml->attrs)
            XML_MEMFREE(&xml->attrs[i]);
        if (xml->values)
            XML_MEMFREE(&xml->values[i]);
    }
    XML_MEMFREE(&xml->attrs);
    XML_MEMFREE(&xml->values);
    xml->num = 0;
}

// Tracked copy of length bytes of text.
char *copyText(const char *text, size_t length, const char *info)
{
    char *s = static_cast<char *>(XML_MEMGET(length + 1, info));
    if (s)
        memcpy(s, text, length);
    return s;
}

// Appends one attribute, growing both arrays when the count reaches a power
// of two. Takes ownership of name and value (freed on failure).
bool addAttribute(SYS_XML_t *xml, char *name, char *value)
{
    int n = xml->num;
    if (n == 0 || (n & (n - 1)) == 0) {
        size_t cap = n == 0 ? 4 : static_cast<size_t>(n) * 2;
        char **attrs = static_cast<char **>(XML_MEMGET(cap * sizeof(char *), "xml: attribute names"));
        char **values = static_cast<char **>(XML_MEMGET(cap * sizeof(char *), "xml: attribute values"));
        if (!attrs || !values) {
            XML_MEMFREE(&attrs);
            XML_MEMFREE(&values);
            XML_MEMFREE(&name);
            XML_MEMFREE(&value);
            return false;
        }
        if (n) {
            memcpy(attrs, xml->attrs, static_cast<size_t>(n) * sizeof(char *));
            memcpy(values, xml->values, static_cast<size_t>(n) * sizeof(char *));
        }
        XML_MEMFREE(&xml->attrs);
        XML_MEMFREE(&xml->values);
        xml->attrs = attrs;
        xml->values = values;
    }
    xml->attrs[n] = name;
    xml->values[n] = value;
    xml->num = n + 1;
    return true;
}

// Reads the whole file through the file layer into a new terminated buffer.
char *readFile(const char *name)
{
    SYS_File_t *f = SYS_FileOpen(name, FILE_TEXT);
    if (!f) {
        errSetLastError(errGetLastError());
        return nullptr;
    }
    // The size is known for disk files and pack entries; read in growing
    // pieces when it is not (or is 0, as for files the system generates).
    bool known = f->size > 0;
    size_t cap = known ? static_cast<size_t>(f->size) + 1 : 4096;
    size_t len = 0;
    char *buf = static_cast<char *>(XML_MEMGET(cap, "xml: input"));
    while (buf && len + 1 < cap) {
        int got = SYS_FileRead(f, buf + len, static_cast<int>(cap - 1 - len));
        if (got <= 0)
            break;
        len += static_cast<size_t>(got);
        if (!known && len + 1 == cap) {
            char *grown = static_cast<char *>(XML_MEMGET(cap * 2, "xml: input"));
            if (grown)
                memcpy(grown, buf, len);
            XML_MEMFREE(&buf);
            buf = grown;
            cap *= 2;
        }
    }
    SYS_FileClose(f);
    if (!buf)
        errSetLastError(ERRNOTENOUGHMEMORY);
    return buf;
}

} // namespace

SYS_XML_t *SYS_XMLOpen(int type, const char *source)
{
    errClear();
    if ((type != 0 && type != 1) || !source) {
        errSetLastError(ERRWRONGPARAMETER);
        return nullptr;
    }
    SYS_XML_t *xml = static_cast<SYS_XML_t *>(XML_MEMGET(sizeof(SYS_XML_t), "xml: reader"));
    if (!xml) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return nullptr;
    }
    xml->type = type;
    if (type == 0) {
        XML_LOG("open input buffer: 0x%x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(source)));
        xml->buffer = copyText(source, strlen(source), "xml: input");
        if (!xml->buffer) {
            XML_MEMFREE(&xml);
            errSetLastError(ERRNOTENOUGHMEMORY);
            return nullptr;
        }
        return xml;
    }
    XML_LOG("open input file: %s\n", source);
    xml->name = _SYS_StrDup(source, SYS_FILE_BASE, __LINE__);
    xml->buffer = xml->name ? readFile(source) : nullptr;
    if (!xml->buffer) {
        int code = xml->name ? errGetLastError() : ERRNOTENOUGHMEMORY;
        XML_MEMFREE(&xml->name);
        XML_MEMFREE(&xml);
        errSetLastError(code);
        return nullptr;
    }
    return xml;
}

int SYS_XMLSetCB(SYS_XML_t *xml, SYS_XMLOpen_t open, SYS_XMLValue_t value, SYS_XMLClose_t close, void *param)
{
    errClear();
    if (!xml) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    xml->XML_open = open;
    xml->XML_value = value;
    xml->XML_close = close;
    xml->param = param;
    return 0;
}

int SYS_XMLParsingTag(SYS_XML_t *xml, char *tag)
{
    errClear();
    if (!xml || !tag) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }

    // Element name: up to the first white space or ">", without "<" and "/".
    // It is written over the front of the tag as it is read: the write index
    // never passes the read index, and the attributes lie after it.
    size_t nlen = 0;
    const char *p = tag;
    for (; *p && !isSpace(*p) && *p != '>'; p++)
        if (*p != '<' && *p != '/')
            tag[nlen++] = *p;

    freeAttributes(xml);
    int rc = 0;
    for (;;) {
        while (isSpace(*p))
            p++;
        if (!*p || *p == '/' || *p == '>')
            break;
        const char *eq = strchr(p, '=');
        if (!eq)
            break;
        const char *q1 = strchr(eq + 1, '"');
        const char *q2 = q1 ? strchr(q1 + 1, '"') : nullptr;
        if (!q2)
            break;
        char *aname = copyText(p, static_cast<size_t>(eq - p), "xml: attribute name");
        char *avalue = aname ? copyText(q1 + 1, static_cast<size_t>(q2 - q1 - 1), "xml: attribute value") : nullptr;
        if (!avalue) {
            XML_MEMFREE(&aname);
            rc = -1;
            break;
        }
        for (char *c = aname; *c; c++)
            if (*c == '\r' || *c == '\n' || *c == '\t')
                *c = ' ';
        SYS_Trim(aname);
        if (!addAttribute(xml, aname, avalue)) {
            rc = -1;
            break;
        }
        p = q2 + 1;
    }

    tag[nlen] = 0;
    if (rc) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    return 0;
}

int SYS_XMLParse(SYS_XML_t *xml)
{
    errClear();
    if (!xml || !xml->buffer) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    size_t length = strlen(xml->buffer);
    char *tag = static_cast<char *>(XML_MEMGET(length + 1, "xml: tag"));
    char *text = static_cast<char *>(XML_MEMGET(length + 1, "xml: text"));
    if (!tag || !text) {
        XML_MEMFREE(&tag);
        XML_MEMFREE(&text);
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }

    int rc = 0;
    const char *pos = xml->buffer;
    for (;;) {
        const char *lt = strchr(pos, '<');
        const char *gt = lt ? strchr(lt, '>') : nullptr;
        if (!gt)
            break;
        size_t tlen = static_cast<size_t>(gt - lt) + 1;
        memcpy(tag, lt, tlen);
        tag[tlen] = 0;
        pos = gt + 1;

        if (tag[1] == '/') {
            if (xml->XML_close) {
                if (SYS_XMLParsingTag(xml, tag) != 0) {
                    rc = -1;
                    break;
                }
                xml->XML_close(xml, tag);
            }
        } else if (tag[1] == '?') {
            // a declaration: nothing to report
        } else if (tlen > 2 && tag[tlen - 2] == '/') {
            if (SYS_XMLParsingTag(xml, tag) != 0) {
                rc = -1;
                break;
            }
            if (xml->XML_open)
                xml->XML_open(xml, tag, xml->num, xml->attrs, xml->values);
            if (xml->XML_close)
                xml->XML_close(xml, tag);
        } else {
            if (SYS_XMLParsingTag(xml, tag) != 0) {
                rc = -1;
                break;
            }
            if (xml->XML_open)
                xml->XML_open(xml, tag, xml->num, xml->attrs, xml->values);
            const char *next = strchr(pos, '<');
            if (!next)
                break;
            size_t vlen = static_cast<size_t>(next - pos);
            memcpy(text, pos, vlen);
            text[vlen] = 0;
            if (xml->XML_value)
                xml->XML_value(xml, tag, xml->num, xml->attrs, xml->values, text);
            pos = next;
        }
    }
    XML_MEMFREE(&tag);
    XML_MEMFREE(&text);
    if (rc) {
        errSetLastError(ERRNOTENOUGHMEMORY);
        return -1;
    }
    return 0;
}

int SYS_XMLClose(SYS_XML_t *xml)
{
    errClear();
    if (!xml) {
        errSetLastError(ERRWRONGPARAMETER);
        return -1;
    }
    freeAttributes(xml);
    XML_MEMFREE(&xml->buffer);
    XML_MEMFREE(&xml->name);
    XML_MEMFREE(&xml);
    return 0;
}

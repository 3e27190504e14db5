// XML reader: the bytes as a text in memory and as a file, with callbacks
// that read every name, attribute and text they are given (so a pointer past
// the input or into freed memory is caught), and the tag splitter on its own.
#include "Base.h"
#include "fuzz_common.h"

#include <string.h>

#include <string>

namespace {

size_t touched = 0;

void touch(const char *s)
{
    if (s)
        touched += strlen(s);
}

void touchAttrs(int num, char **attrs, char **values)
{
    for (int i = 0; i < num; i++) {
        touch(attrs[i]);
        touch(values[i]);
    }
}

int onOpen(SYS_XML_t *, const char *name, int num, char **attrs, char **values)
{
    touch(name);
    touchAttrs(num, attrs, values);
    return 0;
}

int onValue(SYS_XML_t *, const char *name, int num, char **attrs, char **values, const char *text)
{
    touch(name);
    touchAttrs(num, attrs, values);
    touch(text);
    return 0;
}

int onClose(SYS_XML_t *, const char *name)
{
    touch(name);
    return 0;
}

void parse(SYS_XML_t *xml)
{
    if (!xml)
        return;
    SYS_XMLSetCB(xml, onOpen, onValue, onClose, nullptr);
    SYS_XMLParse(xml);
    SYS_XMLParse(xml); // a second run over the same reader starts afresh
    SYS_XMLClose(xml);
}

} // namespace

QV_FUZZ_TARGET(fuzzXml)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    parse(SYS_XMLOpen(0, text.c_str()));

    std::string path = qvfuzz::writeScratch("input.xml", data, size);
    if (!path.empty())
        parse(SYS_XMLOpen(1, path.c_str()));

    SYS_XML_t *xml = SYS_XMLOpen(0, "");
    if (xml) {
        std::string tag = text;
        SYS_XMLParsingTag(xml, tag.data());
        touchAttrs(xml->num, xml->attrs, xml->values);
        touch(tag.c_str());
        SYS_XMLClose(xml);
    }
    return 0;
}

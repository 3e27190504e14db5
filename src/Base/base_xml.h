// XML reader. Included through Base.h.
//
// A small event-driven reader for the dialect the widget toolkit describes
// its dialogs in; not a general XML parser. Tags are found by their angle
// brackets and split into an element name and double-quoted attributes;
// opening tags, the text after an opening tag and closing tags are reported
// to three callbacks. No tree is kept, no entity is decoded. Malformed input
// never fails a parse and is never read past its end. Detail log lines with
// the switch "debug-xml" (tag "xml").
#ifndef QV_BASE_XML_H
#define QV_BASE_XML_H

typedef struct SYS_XML_s SYS_XML_t;

// Opening tag: element name and its num attributes (names, values).
typedef int (*SYS_XMLOpen_t)(SYS_XML_t *xml, const char *name, int num, char **attrs, char **values);
// Text between an opening tag and the next "<", with the same attributes.
typedef int (*SYS_XMLValue_t)(SYS_XML_t *xml, const char *name, int num, char **attrs, char **values, const char *text);
// Closing tag (also sent right after the opening of an empty element).
typedef int (*SYS_XMLClose_t)(SYS_XML_t *xml, const char *name);
// The callbacks' results are ignored. Names, attributes and text are valid
// only during the call.

struct SYS_XML_s {
    SYS_XMLOpen_t XML_open;
    SYS_XMLValue_t XML_value;
    SYS_XMLClose_t XML_close;
    int type;      // 0 input from a text in memory, 1 from a file
    char *buffer;  // the whole input, zero-terminated (owned by the reader)
    char *name;    // file name for file input, else null
    int num;       // attributes of the tag being reported
    char **attrs;  // num attribute names
    char **values; // num attribute values
    void *param;   // the caller's pointer, untouched by the reader
};

// New reader, or null. type 0: source is a zero-terminated text (copied);
// type 1: source is a file name, read whole through the file layer (disk or
// pack); a file that cannot be opened gives null with the file layer's code.
// Other types: ERRWRONGPARAMETER; allocation failure: ERRNOTENOUGHMEMORY.
SYS_XML_t *SYS_XMLOpen(int type, const char *source);
// Sets the three callbacks (any may be null) and the caller's pointer.
// 0, or -1 with ERRWRONGPARAMETER for a null reader.
int SYS_XMLSetCB(SYS_XML_t *xml, SYS_XMLOpen_t open, SYS_XMLValue_t value, SYS_XMLClose_t close, void *param);
// Runs once through the whole input from its start, calling the callbacks.
// 0, or -1 with ERRWRONGPARAMETER (null reader) / ERRNOTENOUGHMEMORY.
int SYS_XMLParse(SYS_XML_t *xml);
// Splits one tag text ("<name a=\"1\" ...>") in place: the reader's num,
// attrs and values receive its attributes and tag is overwritten with the
// element name. 0, or -1 with ERRWRONGPARAMETER / ERRNOTENOUGHMEMORY.
int SYS_XMLParsingTag(SYS_XML_t *xml, char *tag);
// Releases the reader. 0, or -1 with ERRWRONGPARAMETER for null.
int SYS_XMLClose(SYS_XML_t *xml);

#endif

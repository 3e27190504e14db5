// XML reader. Included through Base.h.
#ifndef QV_BASE_XML_H
#define QV_BASE_XML_H
#endif

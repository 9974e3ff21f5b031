#pragma once

#include <QString>

// A module's file read against its own headers before the system loader maps it. The loader maps
// each loaded segment straight from the file and trusts the sizes the headers give: a file cut
// short (a copy that stopped halfway, a full disk) maps without complaint and kills the program
// with SIGBUS at the first touch of a page past its end, inside the loader, before any error can
// be returned. So a module is loaded only when everything its headers place in the file lies
// within it: the program headers, every segment's bytes, the section headers and every section's
// bytes.
namespace ModuleFile {

// Why the file at `path` cannot be a whole module of this machine's kind, or empty when it may be
// loaded. A module built for another processor, word size or byte order is named as such (the
// loader would call it missing); a file that is no ELF file at all is left to the loader, which
// refuses it before it maps anything.
QString faultOf(const QString &path);

} // namespace ModuleFile

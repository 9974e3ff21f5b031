#include "playback/core/modulefile.h"

#include <QFile>
#include <QtGlobal>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <optional>
#include <vector>

namespace {

using FileHeader = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
using SectionHeader = ElfW(Shdr);

constexpr unsigned char nativeClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char nativeByteOrder = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;

// Whether the bytes [offset, offset + length) lie within a file of `size` bytes; no sum overflows.
bool liesWithin(quint64 offset, quint64 length, quint64 size)
{
    return offset <= size && length <= size - offset;
}

QString reachesPastEnd(const QString &what, quint64 size)
{
    return QStringLiteral("the file is cut short or damaged: %1 reach past its end at %2 bytes")
        .arg(what)
        .arg(size);
}

// `count` records of type T at `offset`, which the caller has found within the file.
template<typename T>
std::optional<std::vector<T>> readTable(QFile &file, quint64 offset, quint64 count)
{
    std::vector<T> table(count);
    const qint64 bytes = qint64(count * sizeof(T));
    if (!file.seek(qint64(offset)) || file.read(reinterpret_cast<char *>(table.data()), bytes) != bytes)
        return std::nullopt;
    return table;
}

QString programHeadersFault(QFile &file, const FileHeader &header, quint64 size)
{
    if (header.e_phnum == 0)
        return {};
    if (header.e_phentsize != sizeof(ProgramHeader))
        return QStringLiteral("its program headers are %1 bytes each, not %2")
            .arg(header.e_phentsize)
            .arg(sizeof(ProgramHeader));
    if (!liesWithin(header.e_phoff, quint64(header.e_phnum) * sizeof(ProgramHeader), size))
        return reachesPastEnd(QStringLiteral("its program headers"), size);
    const std::optional<std::vector<ProgramHeader>> segments =
        readTable<ProgramHeader>(file, header.e_phoff, header.e_phnum);
    if (!segments)
        return QStringLiteral("its program headers cannot be read");
    for (std::size_t index = 0; index < segments->size(); ++index) {
        const ProgramHeader &segment = (*segments)[index];
        if (!liesWithin(segment.p_offset, segment.p_filesz, size))
            return reachesPastEnd(QStringLiteral("the bytes of segment %1").arg(index), size);
        if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz)
            return QStringLiteral("segment %1 holds more bytes of the file than it maps").arg(index);
    }
    return {};
}

QString sectionHeadersFault(QFile &file, const FileHeader &header, quint64 size)
{
    if (header.e_shoff == 0)
        return {}; // no section headers: the loader needs none
    if (header.e_shentsize != sizeof(SectionHeader))
        return QStringLiteral("its section headers are %1 bytes each, not %2")
            .arg(header.e_shentsize)
            .arg(sizeof(SectionHeader));
    if (!liesWithin(header.e_shoff, sizeof(SectionHeader), size))
        return reachesPastEnd(QStringLiteral("its section headers"), size);
    // With very many sections the count is kept in the first header's size.
    quint64 count = header.e_shnum;
    if (count == 0) {
        const std::optional<std::vector<SectionHeader>> first =
            readTable<SectionHeader>(file, header.e_shoff, 1);
        if (!first)
            return QStringLiteral("its section headers cannot be read");
        count = first->front().sh_size;
    }
    if (count > size / sizeof(SectionHeader) ||
        !liesWithin(header.e_shoff, count * sizeof(SectionHeader), size))
        return reachesPastEnd(QStringLiteral("its section headers"), size);
    const std::optional<std::vector<SectionHeader>> sections =
        readTable<SectionHeader>(file, header.e_shoff, count);
    if (!sections)
        return QStringLiteral("its section headers cannot be read");
    for (std::size_t index = 0; index < sections->size(); ++index) {
        const SectionHeader &section = (*sections)[index];
        if (section.sh_type != SHT_NOBITS && section.sh_type != SHT_NULL &&
            !liesWithin(section.sh_offset, section.sh_size, size))
            return reachesPastEnd(QStringLiteral("the bytes of section %1").arg(index), size);
    }
    return {};
}

} // namespace

namespace ModuleFile {

QString faultOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {}; // the loader says why it cannot open it
    const quint64 size = quint64(file.size());
    FileHeader header{};
    const qint64 headerBytes = file.read(reinterpret_cast<char *>(&header), sizeof(header));
    if (headerBytes < EI_NIDENT || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != nativeClass || header.e_ident[EI_DATA] != nativeByteOrder)
        return {}; // no module of this machine's kind: the loader refuses it before mapping it
    if (headerBytes < qint64(sizeof(header)))
        return QStringLiteral("the file is cut short: %1 bytes, less than its ELF header").arg(size);
    if (QString fault = programHeadersFault(file, header, size); !fault.isEmpty())
        return fault;
    return sectionHeadersFault(file, header, size);
}

} // namespace ModuleFile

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

// The ELF header this library was loaded from, which the linker places at the start of its first
// segment: its machine is the program's.
extern "C" const ElfW(Ehdr) __ehdr_start;

// What an ELF file is built for: its processor, word size and byte order.
struct ElfTarget
{
    quint16 machine = EM_NONE;
    unsigned char elfClass = ELFCLASSNONE;
    unsigned char byteOrder = ELFDATANONE;

    bool operator==(const ElfTarget &) const = default;
};

// What an ELF file is built for, from its first bytes: the identification, then the type and the machine,
// which lie at the same place in 32-bit and 64-bit files, in the file's own byte order.
ElfTarget targetOf(const unsigned char *ident, const unsigned char *machineBytes)
{
    const unsigned char byteOrder = ident[EI_DATA];
    const quint16 machine = byteOrder == ELFDATA2MSB ? quint16(machineBytes[0] << 8 | machineBytes[1])
                                                     : quint16(machineBytes[1] << 8 | machineBytes[0]);
    return {machine, ident[EI_CLASS], byteOrder};
}

ElfTarget programTarget()
{
    return {__ehdr_start.e_machine, nativeClass, nativeByteOrder};
}

QString machineName(quint16 machine)
{
    switch (machine) {
    case EM_386:
        return QStringLiteral("x86");
    case EM_X86_64:
        return QStringLiteral("x86-64");
    case EM_ARM:
        return QStringLiteral("ARM");
    case EM_AARCH64:
        return QStringLiteral("AArch64");
    case EM_RISCV:
        return QStringLiteral("RISC-V");
    case EM_PPC:
        return QStringLiteral("PowerPC");
    case EM_PPC64:
        return QStringLiteral("PowerPC 64");
    case EM_S390:
        return QStringLiteral("IBM Z");
    case EM_MIPS:
        return QStringLiteral("MIPS");
    case EM_SPARCV9:
        return QStringLiteral("SPARC V9");
    case EM_LOONGARCH:
        return QStringLiteral("LoongArch");
    default:
        return QStringLiteral("an unknown processor");
    }
}

QString describe(const ElfTarget &target)
{
    const QString bits = target.elfClass == ELFCLASS64   ? QStringLiteral("64-bit")
                         : target.elfClass == ELFCLASS32 ? QStringLiteral("32-bit")
                                                         : QStringLiteral("unknown word size");
    const QString order = target.byteOrder == ELFDATA2MSB   ? QStringLiteral("big-endian")
                          : target.byteOrder == ELFDATA2LSB ? QStringLiteral("little-endian")
                                                            : QStringLiteral("unknown byte order");
    return QStringLiteral("%1, %2, %3 (ELF machine %4)")
        .arg(machineName(target.machine), bits, order)
        .arg(target.machine);
}

// The system loader refuses a module of another processor, word size or byte order before mapping
// it, but with a misleading "No such file or directory": the mismatch is named here instead.
QString targetFault(const ElfTarget &module)
{
    const ElfTarget program = programTarget();
    if (module == program)
        return {};
    return QStringLiteral("it is built for another processor: %1, where this program runs on %2")
        .arg(describe(module), describe(program));
}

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
    if (headerBytes < EI_NIDENT || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return {}; // no ELF file: the loader refuses it before mapping it, and says so
    constexpr qint64 machineEnd = EI_NIDENT + 2 * sizeof(quint16); // the type, then the machine
    if (headerBytes < machineEnd)
        return QStringLiteral("the file is cut short: %1 bytes, less than its ELF header").arg(size);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&header);
    if (QString fault = targetFault(targetOf(header.e_ident, bytes + EI_NIDENT + sizeof(quint16)));
        !fault.isEmpty())
        return fault;
    if (headerBytes < qint64(sizeof(header)))
        return QStringLiteral("the file is cut short: %1 bytes, less than its ELF header").arg(size);
    if (QString fault = programHeadersFault(file, header, size); !fault.isEmpty())
        return fault;
    return sectionHeadersFault(file, header, size);
}

} // namespace ModuleFile

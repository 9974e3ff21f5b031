#include "playback/metadata/boundedsearch.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <memory>
#include <pcre2.h>

namespace BoundedSearch {

namespace {

struct FreeCode
{
    void operator()(pcre2_code *code) const { pcre2_code_free(code); }
};
struct FreeMatchData
{
    void operator()(pcre2_match_data *data) const { pcre2_match_data_free(data); }
};
struct FreeMatchContext
{
    void operator()(pcre2_match_context *context) const { pcre2_match_context_free(context); }
};

struct Watch
{
    Deadline deadline;
    bool expired = false;
};

// Called before every item of the pattern (automatic callouts). PCRE2's match limit counts
// backtracking steps, not the work inside one step, so a back-reference compared against a long
// capture at every position runs for seconds within the limit; a look at the clock before each
// item bounds that by one item's work on the searched text.
int checkDeadline(pcre2_callout_block *, void *data)
{
    auto *watch = static_cast<Watch *>(data);
    if (std::chrono::steady_clock::now() < watch->deadline)
        return 0;
    watch->expired = true;
    return PCRE2_ERROR_CALLOUT;
}

PCRE2_SPTR codeUnits(const QString &text)
{
    return reinterpret_cast<PCRE2_SPTR>(text.utf16());
}

} // namespace

Result firstGroupOne(const QString &text, const QString &pattern, Deadline deadline)
{
    if (std::chrono::steady_clock::now() >= deadline)
        return {std::nullopt, true};

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    const std::unique_ptr<pcre2_code, FreeCode> code(pcre2_compile(codeUnits(pattern), pattern.size(),
                                                                   PCRE2_UTF | PCRE2_AUTO_CALLOUT, &errorCode,
                                                                   &errorOffset, nullptr));
    if (!code)
        return {};
    const std::unique_ptr<pcre2_match_data, FreeMatchData> match(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    const std::unique_ptr<pcre2_match_context, FreeMatchContext> context(pcre2_match_context_create(nullptr));
    if (!match || !context)
        return {};
    Watch watch{deadline};
    pcre2_set_callout(context.get(), checkDeadline, &watch);

    const int found = pcre2_match(code.get(), codeUnits(text), text.size(), 0, 0, match.get(), context.get());
    if (watch.expired)
        return {std::nullopt, true};
    // `found` is one more than the highest group set; below 2, group 1 took no part.
    if (found < 2)
        return {};
    const PCRE2_SIZE *offsets = pcre2_get_ovector_pointer(match.get());
    const PCRE2_SIZE start = offsets[2];
    const PCRE2_SIZE end = offsets[3];
    if (start == PCRE2_UNSET || end < start)
        return {};
    return {text.mid(static_cast<qsizetype>(start), static_cast<qsizetype>(end - start))};
}

QString leading(const QString &text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    qsizetype length = maxLength;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

} // namespace BoundedSearch

#pragma once

#include "core/consent/consent_book.h"
#include "core/json/json_coding.h"

// Member rules of "consent.json": field names as keys, enumerations as raw values, dates as
// seconds since 2001, absent optionals left out. Reading is strict; the consistency checks of
// the whole book are `ConsentBook::decode`'s.
namespace norvail {

template <> struct JSONCoder<ConsentNotice> {
    static ConsentNotice decode(const Json& value);
    static Json encode(const ConsentNotice& notice);
};

template <> struct JSONCoder<ConsentPerson> {
    static ConsentPerson decode(const Json& value);
    static Json encode(const ConsentPerson& person);
};

template <> struct JSONCoder<ConsentRecord> {
    static ConsentRecord decode(const Json& value);
    static Json encode(const ConsentRecord& entry);
};

template <> struct JSONCoder<ConsentBook> {
    static ConsentBook decode(const Json& value);
    static Json encode(const ConsentBook& book);
};

} // namespace norvail

/*
 * Checks normalized() for a consent person and the texts attached to ConsentError kinds. A person
 * keeps its ID untouched and has its name and contact trimmed. It is refused with invalidPerson
 * when the ID is empty or the name or contact is out of range.
 */
#include "core/consent/consent_person.h"

#include "core/consent/consent_error.h"
#include "tests/support/sample_consent.h"

#include <gtest/gtest.h>

using namespace norvail;

TEST(ConsentPerson, Normalizing)
{
    struct Case {
        std::string_view name;
        ConsentPerson input;
        std::optional<ConsentPerson> expected; // absent: refused with invalidPerson
    };
    using test::textOfCharacters;
    // Limits are 120 characters for the name and 200 for the contact, counted after trimming, with
    // an accented letter as one. A contact that trims to nothing becomes absent rather than
    // refused, a blank name is refused, and only an empty ID is refused.
    const Case cases[] = {
        { "trimmed name and contact", { "id-1", " Ana Ruiz\n", " ana@example.com " },
            ConsentPerson { "id-1", "Ana Ruiz", "ana@example.com" } },
        { "contact of spaces becomes absent", { "id-1", "Ana", "   \n" },
            ConsentPerson { "id-1", "Ana", std::nullopt } },
        { "empty contact becomes absent", { "id-1", "Ana", "" },
            ConsentPerson { "id-1", "Ana", std::nullopt } },
        { "id of spaces kept unchanged", { "  ", "Ana", std::nullopt },
            ConsentPerson { "  ", "Ana", std::nullopt } },
        { "empty id", { "", "Ana", std::nullopt }, std::nullopt },
        { "blank name", { "id-1", " \t ", std::nullopt }, std::nullopt },
        { "name of 120", { "id-1", textOfCharacters(120), std::nullopt },
            ConsentPerson { "id-1", textOfCharacters(120), std::nullopt } },
        { "name of 121", { "id-1", textOfCharacters(121), std::nullopt }, std::nullopt },
        { "name of 120 accented letters", { "id-1", textOfCharacters(120, true), std::nullopt },
            ConsentPerson { "id-1", textOfCharacters(120, true), std::nullopt } },
        { "name of 121 accented letters", { "id-1", textOfCharacters(121, true), std::nullopt },
            std::nullopt },
        { "contact of 200", { "id-1", "Ana", textOfCharacters(200) },
            ConsentPerson { "id-1", "Ana", textOfCharacters(200) } },
        { "contact of 201", { "id-1", "Ana", textOfCharacters(201) }, std::nullopt },
    };
    // Refused inputs must throw ConsentError of kind invalidPerson; returning normally is reported
    // as a failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(normalized(c.input), *c.expected);
            continue;
        }
        try {
            (void)normalized(c.input);
            ADD_FAILURE() << "accepted";
        } catch (const ConsentError& error) {
            EXPECT_EQ(error.kind(), ConsentError::Kind::invalidPerson);
        }
    }
}

TEST(ConsentPerson, ErrorTextsForTheConsultant)
{
    // what() gives the kind's name, while message() gives the sentence meant for the consultant.
    // name() and description() give the same two texts for a bare kind.
    const ConsentError error(ConsentError::Kind::invalidPerson);
    EXPECT_STREQ(error.what(), "invalidPerson");
    EXPECT_EQ(error.message(),
        "Give the person a name (up to 120 characters). Contact details are optional, up to 200.");
    EXPECT_EQ(description(ConsentError::Kind::duplicateName),
        "Someone in the consent list already has that name. Add a detail, such as a company or "
        "initial, to tell them apart.");
    EXPECT_EQ(name(ConsentError::Kind::signalsNotInNotice), "signalsNotInNotice");
    EXPECT_EQ(description(ConsentError::Kind::damagedBook),
        "The consent file is internally inconsistent.");
}

#pragma once
// Conversion of the stored 8-bit Tamil captions (written for a legacy Tamil display font) to Unicode.

#include <QByteArray>
#include <QString>

namespace kv {

// Which of the two ASCII codes stands for the vowel I. The program's own captions use '>' for it and
// ',' as a plain comma; the original font and the usual converters have it the other way round.
enum class TamilIVowel { Angle, Comma };

// Converts stored legacy Tamil text to Unicode Tamil: longest match in the code table, the two context
// vetoes, prefix vowel signs moved after their consonant. Bytes that are not in the table (digits,
// blanks, most punctuation) pass through unchanged.
QString legacyTamilToUnicode(const QByteArray& legacy, TamilIVowel iVowel = TamilIVowel::Angle);

}  // namespace kv

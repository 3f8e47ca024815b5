/*
 * Checks the form's three values and reports a single problem, the first one found. The order of
 * the tests decides which: missing values, then line breaks, control characters and length, each
 * tried on all three values before the next.
 */
#include "vault/form_check.h"

#include "common/text.h"

namespace ndf {

bool has_line_break(const QString& text) {
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool has_control_character(const QString& text, bool tab_too) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && (u != u'\t' || tab_too)) || u == 0x7f) return true;
    }
    return false;
}

FormProblem check_form(const QString& service, const QString& username, const QString& password) {
    // The username may be empty; only the service and the password are required.
    if (service.isEmpty() || password.isEmpty()) return FormProblem::Missing;
    // Must run before the control character test: LF and CR are below 0x20 and would be reported
    // as ControlCharacter there.
    for (const QString* v : {&service, &username, &password})
        if (has_line_break(*v)) return FormProblem::LineBreak;
    // A vertical tab, a form feed or a separator splits lines for many readers of the export.
    if (has_control_character(service, true) || has_control_character(username, true) ||
        has_control_character(password, false))
        return FormProblem::ControlCharacter;
    for (const QString* v : {&service, &username, &password})
        if (char_count(*v) > FIELD_LIMIT) return FormProblem::TooLong;
    return FormProblem::None;
}

} // namespace ndf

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

FormProblem check_form(const QString& service, const QString& username, const QString& password) {
    if (service.isEmpty() || password.isEmpty()) return FormProblem::Missing;
    for (const QString* v : {&service, &username, &password})
        if (has_line_break(*v)) return FormProblem::LineBreak;
    for (const QString* v : {&service, &username, &password})
        if (char_count(*v) > FIELD_LIMIT) return FormProblem::TooLong;
    return FormProblem::None;
}

} // namespace ndf

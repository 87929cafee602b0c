#pragma once

#include <string_view>

namespace tandri {

// The SKILL.md documents of the built-in skills.
std::string_view pdf_skill_document();
std::string_view docx_skill_document();
std::string_view xlsx_skill_document();
std::string_view pptx_skill_document();

}  // namespace tandri

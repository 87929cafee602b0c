/*
 * Builds, on the first call only, a static list pairing each built-in folder name with its
 * document, in installation order.
 */
#include "skills/builtin_documents.h"
#include "skills/skills.h"

namespace tandri {

const std::vector<BuiltinSkill>& builtin_skills() {
  static const std::vector<BuiltinSkill> skills = {
      {"pdf", pdf_skill_document()},
      {"docx", docx_skill_document()},
      {"xlsx", xlsx_skill_document()},
      {"pptx", pptx_skill_document()},
  };
  return skills;
}

}  // namespace tandri

/*
 * Builds a UI object by attaching a UiElement whose two anchors coincide, so its size is used as
 * given.
 */
#include "engine/ui_factory.h"

namespace eng {

Object* create_ui(Engine& e, const std::string& name, Object* parent, UiKind kind, Vec2 anchor, Vec2 offset,
                  Vec2 size) {
  Object* o = e.create(name, parent);
  o->ui = std::make_unique<UiElement>();
  o->ui->kind = kind;
  o->ui->anchor_min = o->ui->anchor_max = anchor;
  o->ui->offset = offset;
  o->ui->size = size;
  return o;
}

}  // namespace eng

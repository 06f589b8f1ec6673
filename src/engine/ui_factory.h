// Makes a screen-layout element: an object with a UI component of the given
// kind, anchored at one point of its parent's rect.
#pragma once

#include <string>

#include "engine/engine.h"

namespace eng {

Object* create_ui(Engine& e, const std::string& name, Object* parent, UiKind kind, Vec2 anchor, Vec2 offset,
                  Vec2 size);

}  // namespace eng

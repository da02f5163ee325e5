#pragma once
// Materials and shaders as far as the launcher touches them: a material has a name, a shader
// and a render queue; renderers share materials until someone clones them. The UI toolkit's
// engine-object wrapper clones and re-queues them; the skeletal-animation runtime asks for its
// shaders by name.
//
//   auto mat = std::make_shared<platform::Material>(platform::Material{"Skin", shader, 2000});
//   renderer->sharedMaterials.push_back(mat);
//
// Main thread only.
#include <memory>
#include <string>

namespace platform {

struct Shader {
  std::string name;
};

struct Material {
  std::string name;
  std::shared_ptr<Shader> shader;  // shared: many materials use one shader
  int renderQueue = 2000;
};

}  // namespace platform

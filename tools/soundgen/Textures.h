#pragma once
#include <string>

namespace soundgen {

// The two particle pictures, 32 x 32 white RGBA (the emitters tint them): a soft round spark
// and a five-pointed star. Writes share/particle/spark.png and star.png under contentDir.
bool writeParticleTextures(const std::string& contentDir, std::string& error);

}  // namespace soundgen

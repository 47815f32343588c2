// The Morrowvane effect: a 128-second input history, take detection and
// capture, a granular loop in tempo with the host, a gate and an automatic
// crossfade back to the dry input.
#pragma once

#include "framework/plugin.h"

class Morrowvane final : public zrn::Plugin {
public:
    Morrowvane();
    ~Morrowvane() override;

    void process(ProcessContext& context) override;
};

/*
 * The one global set of rendering parameters, starting from the struct's defaults.
 */
#include "render/render_params.h"

RenderParams g_render_params;

// Between the GL layer's own files: the immediate-mode batch objects and the
// vertex array object that stays bound between draws.
#pragma once

void gl_batch_create();
void gl_batch_destroy();
// Binds the layer's vertex array object (what other code finds bound).
void gl_bind_default_vertex_array();

// Between the GL layer's own files: the immediate-mode batch objects and the
// vertex array object that stays bound between draws.
#pragma once

void zrgl_batch_create();
void zrgl_batch_destroy();
// Binds the layer's vertex array object (what other code finds bound).
void zrgl_bind_default_vertex_array();

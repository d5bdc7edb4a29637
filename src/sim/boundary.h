// The edge of the world. The ground goes on past the height field at the
// edge heights, but riders stay inside the track's extent (0..world_size in
// x and z), so that nothing that records or sends their positions ever sees
// one outside it: a cushion along each side pushes every body that comes
// within boundary_inset of the edge back in. It pushes each body in
// proportion to its mass (the joints between them are not strained) and
// has no friction, so a rider stops against it or slides along it.
#pragma once

struct Rider;
struct Terrain;

constexpr float boundary_inset = 3;  // ft inside the extent where the push begins

// Before the world step: the cushion's contacts for every body of R (in
// its world, at the extent of the world's terrain).
void rider_boundary_contacts(Rider* r);
// Moves the point (x, z) into the extent (the feet, which are not bodies).
void boundary_clamp(const Terrain* t, float* x, float* z);

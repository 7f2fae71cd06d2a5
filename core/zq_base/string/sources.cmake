# Sources of this area: zq_base_sources(...), dependencies: zq_base_private_dependency(...).

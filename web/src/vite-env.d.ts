/// <reference types="vite/client" />

// three's DRACO decoder wrapper, made a module by vite.config.ts.
declare module "three/examples/jsm/libs/draco/gltf/draco_wasm_wrapper.js" {
  const DracoDecoderModule: (options: {
    wasmBinary?: ArrayBuffer;
    onModuleLoaded?: (module: unknown) => void;
    onAbort?: (what: unknown) => void;
  }) => unknown;
  export default DracoDecoderModule;
}

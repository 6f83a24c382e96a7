# node-env.sh <build dir>, sourced: puts the Node that set-up installed into
# the build's tools folder (when the system's is too old) first on PATH, so
# node, npm and npx all run on it. Nothing changes when there is none.
marsolin_node_bin="${1:?usage: source node-env.sh <build dir>}/tools/node/bin"
case $marsolin_node_bin in /*) ;; *) marsolin_node_bin="$PWD/$marsolin_node_bin" ;; esac
if [ -x "$marsolin_node_bin/node" ]; then
  case ":$PATH:" in
    *":$marsolin_node_bin:"*) ;;
    *) export PATH="$marsolin_node_bin:$PATH" ;;
  esac
fi
unset marsolin_node_bin

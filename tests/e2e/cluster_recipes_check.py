#!/usr/bin/python3
"""Checks the recipes in docs/clusters/ that cannot be run here (no container engine, no second
machine): the YAML and JSON parse, the shell scripts pass bash -n, the Kubernetes Job's count of
shards is its count of completions, and each snapvane command line in them is one the program
accepts, its shard found in the environment the engine gives. Usage: cluster_recipes_check.py PROGRAM RECIPES_FOLDER"""

import json
import os
import shlex
import subprocess
import sys

import yaml


def accepted(program, command, environment):
    """Problems of a shell command line "exec snapvane ARGS": ARGS, with the variables set as the
    engine would set them, must be read by the program without complaint."""
    expanded = [os.path.expandvars(word) for word in shlex.split(command)]
    if expanded and expanded[0] == "exec":
        expanded = expanded[1:]
    if not expanded or expanded[0] != "snapvane":
        return [f"not a snapvane command: {command!r}"]
    # Run as the engine would run it, but the list is not here: the options are read and the shard
    # taken from the environment, and the run ends at the missing list, before anything is
    # started or written.
    result = subprocess.run([program, *expanded[1:]], capture_output=True, text=True,
                            env=dict(environment, PATH=os.environ.get("PATH", "")), timeout=60)
    if result.returncode != 2 or "--input: cannot read" not in result.stderr:
        return [f"{command!r}: {result.stderr.strip()}"]
    return []


def with_environment(variables, action):
    saved = {name: os.environ.get(name) for name in variables}
    os.environ.update(variables)
    try:
        return action()
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value


def check_kubernetes(program, path):
    with open(path, encoding="utf-8") as file:
        job = yaml.safe_load(file)
    problems = []
    spec = job["spec"]
    if job.get("kind") != "Job" or spec.get("completionMode") != "Indexed":
        problems.append(f"{path}: not an Indexed Job")
    container = spec["template"]["spec"]["containers"][0]
    env = {item["name"]: item["value"] for item in container.get("env", [])}
    if int(env.get("SHARDS", -1)) != spec["completions"]:
        problems.append(f"{path}: SHARDS is {env.get('SHARDS')}, completions "
                        f"{spec['completions']}")
    variables = dict(env, JOB_COMPLETION_INDEX="0")
    problems += with_environment(variables, lambda: accepted(program, container["args"][0],
                                                             variables))
    return problems


def check_aws(program, folder):
    problems = []
    with open(os.path.join(folder, "aws-batch-job-definition.json"), encoding="utf-8") as file:
        definition = json.load(file)
    with open(os.path.join(folder, "aws-batch-array-job.json"), encoding="utf-8") as file:
        job = json.load(file)
    if job["jobDefinition"] != definition["jobDefinitionName"]:
        problems.append("the array job names another job definition")
    size = job["arrayProperties"]["size"]
    variables = {"AWS_BATCH_JOB_ARRAY_INDEX": "0", "AWS_BATCH_JOB_ARRAY_SIZE": str(size)}
    command = job["containerOverrides"]["command"]
    if command[:2] != ["/bin/sh", "-c"]:
        problems.append(f"the array job's command is not a shell's: {command}")
    problems += with_environment(variables, lambda: accepted(program, command[2], variables))
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, folder = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.environ["PATH"] = os.path.dirname(program) + os.pathsep + os.environ.get("PATH", "")
    problems = check_kubernetes(program, os.path.join(folder, "kubernetes-indexed-job.yaml"))
    problems += check_aws(program, folder)
    for script in sorted(os.listdir(folder)):
        if script.endswith(".sh"):
            result = subprocess.run(["bash", "-n", os.path.join(folder, script)],
                                    capture_output=True, text=True)
            if result.returncode != 0:
                problems.append(f"{script}: {result.stderr.strip()}")
    for problem in problems:
        print(problem)
    print("recipes: " + ("FAILED" if problems else "parse, and their command lines are accepted"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

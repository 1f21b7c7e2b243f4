require_relative "zum/version"
require "zum/zum"
